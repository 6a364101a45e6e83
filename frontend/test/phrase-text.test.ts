import { beforeAll, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { phraseText, register, setLanguage } from '../src/l10n/catalog';

beforeAll(() => register({ en, ru }));

// A failure recorded in one language and read in another reads wholly in the second.
describe('a phrase whose error came from another phrase', () => {
  const refused = {
    key: 'requester.connect-server',
    args: { error: 'the server refused the connection', reason: 'platform.libcurl.failure.refused' },
    text: 'couldn’t connect to the server: the server refused the connection',
  };
  it.each([
    ['refused, recorded in English, read in Russian', refused, 'ru', 'не удалось подключиться к серверу: сервер отклонил подключение'],
    [
      'refused, recorded in Russian, read in English',
      { ...refused, args: { ...refused.args, error: 'сервер отклонил подключение' } },
      'en',
      'couldn’t connect to the server: the server refused the connection',
    ],
    [
      'an inner phrase with its own argument',
      { key: 'requester.connect-server', args: { error: 'the transfer failed (error 7)', reason: 'platform.libcurl.failure.other', code: 7 } },
      'ru',
      'не удалось подключиться к серверу: передача не удалась (ошибка 7)',
    ],
    [
      'an older text that lacks the inner argument stays as stored',
      { key: 'requester.connect-server', args: { error: 'the transfer failed (error 7)', reason: 'platform.libcurl.failure.other' } },
      'ru',
      'не удалось подключиться к серверу: the transfer failed (error 7)',
    ],
    [
      'an error without a reason stays as stored',
      { key: 'requester.connect-server', args: { error: 'remote error: tls: handshake failure' } },
      'ru',
      'не удалось подключиться к серверу: remote error: tls: handshake failure',
    ],
  ])('%s', (_what, phrase, lang, shown) => {
    setLanguage(lang);
    expect(phraseText(phrase)).toBe(shown);
  });
});
