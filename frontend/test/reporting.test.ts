import { describe, expect, it } from 'vitest';

import { BridgeError } from '../src/bridge/errors';
import { CallFailure } from '../src/bridge/transport';
import { locationOfError, locationOfEvent, locationOfStack } from '../src/frame/reporting';

const withStack = (stack: string, error = new Error('secret text')) => Object.assign(error, { stack });

describe('interface-error locations', () => {
  it.each([
    [
      'a Chromium stack: the text in parentheses',
      'TypeError: secret\n    at open (http://127.0.0.1:5000/assets/index-BhQ_x1.js:12:345)\n    at http://127.0.0.1:5000/assets/other.js:1:2',
      'index-BhQ_x1.js:12:345',
    ],
    ['a Chromium frame without a name', 'Error\n    at http://wails.localhost/assets/app.js:7:9', 'app.js:7:9'],
    ['a WebKit stack: after the last at sign', 'open@wails://wails/assets/index-Q.js:3:14\nglobal code@', 'index-Q.js:3:14'],
    ['a script outside the assets folder', 'Error\n    at f (http://127.0.0.1:5000/src/main.ts:1:1)', undefined],
    ['a script of another kind', 'Error\n    at f (http://127.0.0.1:5000/assets/x.mjs:1:1)', undefined],
    ['an eight-digit line', 'Error\n    at f (http://h/assets/x.js:12345678:1)', undefined],
    ['no position at all', 'Error: nothing', undefined],
  ])('%s', (_what, stack, location) => expect(locationOfStack(stack)).toBe(location));

  it('drops a location longer than 120 characters', () => {
    const name = 'a'.repeat(120);
    expect(locationOfStack(`Error\n    at f (http://h/assets/${name}.js:1:1)`)).toBeUndefined();
  });

  it('never reports a failed service call, however deep its cause', () => {
    const stack = 'Error\n    at f (http://h/assets/a.js:1:2)';
    expect(locationOfError(withStack(stack))).toBe('a.js:1:2');
    expect(locationOfError(withStack(stack, new BridgeError('m', 'op', '')))).toBeUndefined();
    const wrapped = new Error('outer', { cause: new Error('middle', { cause: new CallFailure('core') }) });
    expect(locationOfError(withStack(stack, wrapped))).toBeUndefined();
    expect(locationOfError('a string')).toBeUndefined();
  });

  it('reads an error event without an error object', () => {
    expect(locationOfEvent('http://h/assets/a.js', 3, 4)).toBe('a.js:3:4');
    expect(locationOfEvent('', 3, 4)).toBeUndefined();
    expect(locationOfEvent('http://h/assets/a.js', 0, 4)).toBeUndefined();
  });
});
