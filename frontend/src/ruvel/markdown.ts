// Markdown to virtual DOM nodes. The parser runs with HTML off, and its tokens become elements of
// a fixed list only, with text always as text: nothing in a document can add markup, attributes
// or scripts. Links carry no address the browser could follow; a click is reported instead.
// Top-level blocks carry their first source line (0-based) in `data-source-line`.

import MarkdownIt from 'markdown-it';
import type Token from 'markdown-it/lib/token.mjs';
import { h, type VNode, type VNodeArrayChildren } from 'vue';

const parser = new MarkdownIt({ html: false, linkify: false, typographer: false, breaks: false });
// Every address is kept as text and judged by whoever receives the click.
parser.validateLink = () => true;

const TAGS = new Set([
  'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'blockquote', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
  'strong', 'em', 's', 'hr', 'br', 'code', 'pre',
]);
const INLINE_IMAGE = /^data:image\/(png|jpeg|gif|webp);base64,[a-z0-9+/=\s]*$/i;
const TASK = /^\[([ xX])\]\s+/;

export type LinkHandler = (href: string) => void;

interface Frame {
  token: Token | null;
  children: VNodeArrayChildren;
}

// How one level of tokens becomes nodes: `leaf` makes the nodes of a token without children (or
// null for the generic handling), `close` those of a finished element. `open` lists the tokens
// of the elements around, innermost last.
interface Builder {
  leaf(token: Token, open: Token[], previous: Token | null): VNodeArrayChildren | null;
  close(token: Token, children: VNodeArrayChildren, depth: number): VNodeArrayChildren;
}

function build(tokens: Token[], builder: Builder): VNodeArrayChildren {
  const stack: Frame[] = [{ token: null, children: [] }];
  const top = () => stack[stack.length - 1]!;
  let previous: Token | null = null;
  for (const token of tokens) {
    const made = builder.leaf(token, stack.slice(1).map((f) => f.token!), previous);
    if (made) top().children.push(...made);
    else if (token.nesting === 1) stack.push({ token, children: [] });
    else if (token.nesting === -1 && stack.length > 1) {
      const frame = stack.pop()!;
      top().children.push(...builder.close(frame.token!, frame.children, stack.length - 1));
    } else if (token.content) top().children.push(token.content);
    previous = token;
  }
  // Unclosed elements (none in a well-formed stream) keep their text.
  while (stack.length > 1) {
    const frame = stack.pop()!;
    top().children.push(...frame.children);
  }
  return stack[0]!.children;
}

function linkNode(href: string, children: VNodeArrayChildren, onLink: LinkHandler, title = ''): VNode {
  const follow = (event: Event) => {
    event.preventDefault();
    onLink(href);
  };
  return h(
    'a',
    {
      class: 'ruvel-markdown__link',
      role: 'link',
      tabindex: 0,
      title: title || href,
      'data-href': href,
      onClick: follow,
      onKeydown: (event: KeyboardEvent) => {
        if (event.key === 'Enter') follow(event);
      },
    },
    children,
  );
}

function alignment(token: Token): Record<string, string> {
  const style = token.attrGet('style') ?? '';
  const found = /text-align:(left|right|center)/.exec(style);
  return found ? { textAlign: found[1]! } : {};
}

function inline(tokens: Token[], onLink: LinkHandler, task: boolean): VNodeArrayChildren {
  return build(tokens, {
    leaf(token, _open, previous) {
      switch (token.type) {
        case 'text': {
          const found = task && previous === null ? TASK.exec(token.content) : null;
          if (!found) return [token.content];
          const box = h('input', { type: 'checkbox', class: 'ruvel-markdown__task', disabled: true, checked: found[1] !== ' ' });
          return [box, token.content.slice(found[0].length)];
        }
        case 'code_inline':
          return [h('code', token.content)];
        case 'softbreak':
          return ['\n'];
        case 'hardbreak':
          return [h('br')];
        case 'image': {
          const src = token.attrGet('src') ?? '';
          const alt = token.children?.map((c) => c.content).join('') ?? token.content;
          return [INLINE_IMAGE.test(src) ? h('img', { src, alt, class: 'ruvel-markdown__image' }) : linkNode(src, [alt || src], onLink)];
        }
        default:
          return null;
      }
    },
    close(open, children) {
      if (open.type === 'link_open') return [linkNode(open.attrGet('href') ?? '', children, onLink, open.attrGet('title') ?? '')];
      return TAGS.has(open.tag) ? [h(open.tag, children)] : children;
    },
  });
}

export function renderMarkdown(source: string, onLink: LinkHandler): VNode[] {
  const lineOf = (token: Token, depth: number) => (depth === 0 && token.map ? { 'data-source-line': token.map[0] } : {});
  const nodes = build(parser.parse(source, {}), {
    leaf(token, open, previous) {
      const depth = open.length;
      switch (token.type) {
        case 'inline': {
          // A list item's first paragraph may begin with a task box.
          const task = previous?.type === 'paragraph_open' && open[open.length - 2]?.type === 'list_item_open';
          return inline(token.children ?? [], onLink, task);
        }
        case 'fence':
        case 'code_block':
          return [h('pre', { class: 'ruvel-markdown__code', ...lineOf(token, depth) }, [h('code', token.content)])];
        case 'hr':
          return [h('hr', lineOf(token, depth))];
        default:
          return token.nesting === 0 && token.content ? [h('p', lineOf(token, depth), token.content)] : null;
      }
    },
    close(open, children, depth) {
      const props: Record<string, unknown> = { ...lineOf(open, depth) };
      if (open.type === 'ordered_list_open') {
        const start = Number(open.attrGet('start') ?? '1');
        if (Number.isInteger(start) && start !== 1) props.start = start;
      }
      if (open.type === 'th_open' || open.type === 'td_open') props.style = alignment(open);
      if ((open.type === 'paragraph_open' && open.hidden) || !TAGS.has(open.tag)) return children;
      return [h(open.tag, props, children)];
    },
  });
  return nodes.filter((child): child is VNode => typeof child === 'object' && child !== null && !Array.isArray(child));
}
