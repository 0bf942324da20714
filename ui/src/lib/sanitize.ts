// The one way any page turns text into HTML (note bodies, imported Markdown, AI replies): what comes
// out can format, list, tabulate, link to the web or a mail address and show images already in the
// page, and nothing else. No script, style, frame, form or event handler survives: these pages can
// call every native command. No other module writes HTML into the document (a test checks it).
import DOMPurify from 'dompurify';

const FORMATTING = ['p', 'br', 'hr', 'div', 'span', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'del', 'ins', 'mark', 'sub', 'sup', 'small', 'code', 'pre', 'kbd', 'blockquote', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6'];
const LISTS = ['ul', 'ol', 'li', 'dl', 'dt', 'dd'];
const TABLES = ['table', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td', 'caption', 'colgroup', 'col'];
// A note's link to a passage of its transcript.
const SOURCE_REF = 'vrix-ref';

const ALLOWED_TAGS = [...FORMATTING, ...LISTS, ...TABLES, 'a', 'img', SOURCE_REF];
const ALLOWED_ATTR = ['href', 'title', 'src', 'alt', 'width', 'height', 'colspan', 'rowspan', 'start', 'class', 'seg'];

const LINK = /^(?:https?:|mailto:)/i;
const IMAGE = /^(?:data:image\/(?:png|jpeg|gif|webp|bmp|avif);|blob:)/i;
// AI text is written from what the other party says: raster data images only, and no class but the
// code language Markdown puts on fenced code.
const AI_IMAGE = /^data:image\/(?:png|jpeg|gif|webp);/i;
const CODE_LANGUAGE = /^language-[\w+#.-]{1,32}$/;

// A readable answer's own marks (its emphasis and voice-following word tokens), on the elements its
// markup pass makes them on; no other data attribute is kept.
const ANSWER_MARKS: Record<string, { tag: string; value: RegExp }> = {
  'data-answer-anchor': { tag: 'SPAN', value: /^$/ },
  'data-answer-figure': { tag: 'SPAN', value: /^$/ },
  'data-answer-highlight': { tag: 'STRONG', value: /^$/ },
  'data-reading-index': { tag: 'SPAN', value: /^\d{1,6}$/ },
  'data-reading-token': { tag: 'SPAN', value: /^[^<>]{1,200}$/ },
};

// A note body keeps what its editor writes: text colour, highlight colour, alignment, task lists and
// image and column sizes. Styles are rebuilt from these declarations alone, each with a plain value,
// so nothing positions, overlays, hides or loads through them.
const NOTE_COLOUR = /^(?:#[0-9a-f]{3,8}|rgba?\(\s*[\d.]+%?\s*(?:,\s*[\d.]+%?\s*){2,3}\)|[a-z]{3,20})$/i;
const NOTE_STYLES: Record<string, RegExp> = {
  color: NOTE_COLOUR,
  'background-color': NOTE_COLOUR,
  'text-align': /^(?:left|center|right|justify)$/i,
  width: /^\d{1,5}(?:\.\d+)?px$/,
  'min-width': /^\d{1,5}(?:\.\d+)?px$/,
  height: /^\d{1,5}(?:\.\d+)?px$/,
};
const NOTE_DATA: Record<string, RegExp> = {
  'data-type': /^(?:taskList|taskItem)$/,
  'data-checked': /^(?:true|false)?$/,
  'data-color': NOTE_COLOUR,
  colwidth: /^\d{1,5}(?:,\d{1,5})*$/,
};

function noteStyle(text: string): string {
  const kept: string[] = [];
  for (const declaration of text.split(';')) {
    const at = declaration.indexOf(':');
    if (at < 0) continue;
    const name = declaration.slice(0, at).trim().toLowerCase();
    const value = declaration.slice(at + 1).trim();
    if (NOTE_STYLES[name]?.test(value)) kept.push(`${name}: ${value}`);
  }
  return kept.join('; ');
}

type Purifier = ReturnType<typeof DOMPurify>;
type Kind = 'page' | 'ai' | 'note' | 'answer';
const purifiers: Partial<Record<Kind, Purifier>> = {};

function instance(kind: Kind): Purifier {
  const made = purifiers[kind];
  if (made) return made;
  const ai = kind === 'ai' || kind === 'answer';
  const note = kind === 'note';
  const p = DOMPurify(window);
  p.addHook('uponSanitizeAttribute', (node, data) => {
    const value = data.attrValue.trim();
    const mark = kind === 'answer' ? ANSWER_MARKS[data.attrName] : undefined;
    if (mark) data.keepAttr = node.nodeName === mark.tag && mark.value.test(data.attrValue);
    else if (note && data.attrName === 'style') {
      const style = noteStyle(value);
      data.attrValue = style;
      data.keepAttr = style !== '';
    } else if (note && data.attrName in NOTE_DATA) {
      data.keepAttr = NOTE_DATA[data.attrName]!.test(value);
      data.forceKeepAttr = data.keepAttr;
    } else if (data.attrName === 'href') data.keepAttr = node.nodeName === 'A' && LINK.test(value);
    else if (data.attrName === 'src') data.keepAttr = node.nodeName === 'IMG' && (ai ? AI_IMAGE : IMAGE).test(value);
    else if (data.attrName === 'seg') data.keepAttr = !ai && node.nodeName.toLowerCase() === SOURCE_REF && /^\d+$/.test(value);
    else if (ai && data.attrName === 'class') data.keepAttr = node.nodeName === 'CODE' && CODE_LANGUAGE.test(value);
    else if (ai && (data.attrName === 'type' || data.attrName === 'disabled' || data.attrName === 'checked')) data.keepAttr = node.nodeName === 'INPUT';
    if (data.keepAttr && (data.attrName === 'href' || data.attrName === 'src')) data.forceKeepAttr = true;
  });
  p.addHook('afterSanitizeAttributes', (node) => {
    // An image without an allowed source shows nothing; drop it rather than keep a broken frame.
    if (node.nodeName === 'IMG' && !node.hasAttribute('src')) node.remove();
    // The only input AI text may hold is a task list's box, shown and never used.
    if (node.nodeName === 'INPUT') {
      if (!ai || node.getAttribute('type') !== 'checkbox') node.remove();
      else node.setAttribute('disabled', '');
    }
  });
  purifiers[kind] = p;
  return p;
}

function escapeText(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const PAGE_CONFIG = {
  ALLOWED_TAGS,
  ALLOWED_ATTR,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  CUSTOM_ELEMENT_HANDLING: { tagNameCheck: (name: string) => name === SOURCE_REF, attributeNameCheck: (name: string) => name === 'seg', allowCustomizedBuiltInElements: false },
  RETURN_TRUSTED_TYPE: false as const,
};

// A note body (stored, pasted, imported or applied from an AI reply): the page policy plus what the
// note editor writes (see NOTE_STYLES and NOTE_DATA).
export function sanitizeNoteHtml(html: string): string {
  const p = instance('note');
  if (!p.isSupported) return escapeText(String(html ?? ''));
  return p.sanitize(String(html ?? ''), { ...PAGE_CONFIG, ALLOWED_ATTR: [...ALLOWED_ATTR, 'style', ...Object.keys(NOTE_DATA)] });
}

export function sanitizeHtml(html: string): string {
  const p = instance('page');
  // Where the library cannot work it would hand the input back untouched: show it as text instead.
  if (!p.isSupported) return escapeText(String(html ?? ''));
  return p.sanitize(String(html ?? ''), {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    CUSTOM_ELEMENT_HANDLING: { tagNameCheck: (name) => name === SOURCE_REF, attributeNameCheck: (name) => name === 'seg', allowCustomizedBuiltInElements: false },
    RETURN_TRUSTED_TYPE: false,
  });
}

// The HTML of AI text (answers, key points, chat replies): what Markdown makes, task boxes disabled,
// code languages kept, and nothing that can act, load from elsewhere or take page styling.
export function sanitizeAiHtml(html: string): string {
  return sanitizeAi('ai', html);
}

// AI text that went through a readable answer's markup pass: the same, with the answer's marks.
export function sanitizeAnswerHtml(html: string): string {
  return sanitizeAi('answer', html);
}

function sanitizeAi(kind: 'ai' | 'answer', html: string): string {
  const p = instance(kind);
  if (!p.isSupported) return escapeText(String(html ?? ''));
  const marks = kind === 'answer' ? Object.keys(ANSWER_MARKS) : [];
  return p.sanitize(String(html ?? ''), {
    ALLOWED_TAGS: [...FORMATTING, ...LISTS, ...TABLES, 'a', 'img', 'input'],
    ALLOWED_ATTR: ['href', 'title', 'src', 'alt', 'width', 'height', 'colspan', 'rowspan', 'start', 'align', 'class', 'type', 'disabled', 'checked', ...marks],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    RETURN_TRUSTED_TYPE: false,
  });
}

// KaTeX's MathML for a formula of AI text: MathML and the one wrapper KaTeX puts around it; nothing
// that links, loads or styles (its \href and the like are refused before this, and again here).
const MATH_TAGS = ['span', 'math', 'semantics', 'annotation', 'mrow', 'mi', 'mn', 'mo', 'ms', 'mtext', 'mspace', 'mfrac', 'msqrt', 'mroot', 'msub', 'msup', 'msubsup', 'munder', 'mover', 'munderover', 'mtable', 'mtr', 'mtd', 'mpadded', 'mphantom', 'menclose', 'mstyle', 'merror'];
const MATH_ATTR = ['class', 'xmlns', 'display', 'encoding', 'mathvariant', 'mathsize', 'stretchy', 'fence', 'separator', 'lspace', 'rspace', 'minsize', 'maxsize', 'movablelimits', 'accent', 'accentunder', 'width', 'height', 'depth', 'voffset', 'linethickness', 'columnalign', 'rowalign', 'columnspacing', 'rowspacing', 'columnlines', 'rowlines', 'frame', 'notation', 'scriptlevel', 'displaystyle', 'mathcolor'];
const KATEX_CLASS = /^katex(?:-display|-mathml|-error)?$/;
let mathPurifier: Purifier | undefined;

export function setSanitizedMathHtml(element: Element, html: string): void {
  if (!mathPurifier) {
    const p = DOMPurify(window);
    p.addHook('uponSanitizeAttribute', (_node, data) => {
      if (data.attrName === 'class') data.keepAttr = KATEX_CLASS.test(data.attrValue.trim());
      // A colour for an unsupported command's text, never anything else.
      if (data.attrName === 'mathcolor') data.keepAttr = /^#[0-9a-f]{3,8}$/i.test(data.attrValue.trim());
    });
    mathPurifier = p;
  }
  if (!mathPurifier.isSupported) {
    element.textContent = String(html ?? '');
    return;
  }
  element.innerHTML = mathPurifier.sanitize(String(html ?? ''), {
    ALLOWED_TAGS: MATH_TAGS,
    ALLOWED_ATTR: MATH_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_TRUSTED_TYPE: false,
  });
}

// A diagram drawn from AI text, as SVG: shapes and text only. It is shown as an image, where
// nothing runs or loads anyway; this keeps out what the drawing library should never have made
// (HTML labels, scripts, handlers, links and references to anything outside the drawing).
let diagramPurifier: Purifier | undefined;

export function sanitizeDiagramSvg(svg: string): string {
  if (!diagramPurifier) {
    const p = DOMPurify(window);
    p.addHook('uponSanitizeAttribute', (_node, data) => {
      const value = data.attrValue.trim();
      if (data.attrName === 'href' || data.attrName === 'xlink:href') data.keepAttr = value.startsWith('#');
      if (/url\(\s*['"]?\s*(?!#)/i.test(value)) data.keepAttr = false;
    });
    diagramPurifier = p;
  }
  if (!diagramPurifier.isSupported) return '';
  return diagramPurifier.sanitize(String(svg ?? ''), {
    USE_PROFILES: { svg: true, svgFilters: true },
    FORBID_TAGS: ['foreignObject', 'script', 'a', 'image', 'iframe', 'animate', 'set', 'animateTransform', 'animateMotion'],
    ALLOW_DATA_ATTR: false,
    RETURN_TRUSTED_TYPE: false,
  });
}

// For a React element that shows sanitised AI text.
export function sanitizedAiHtmlProps(html: string): { dangerouslySetInnerHTML: { __html: string } } {
  return { dangerouslySetInnerHTML: { __html: sanitizeAiHtml(html) } };
}

export function sanitizedAnswerHtmlProps(html: string): { dangerouslySetInnerHTML: { __html: string } } {
  return { dangerouslySetInnerHTML: { __html: sanitizeAnswerHtml(html) } };
}

// For a React element that shows sanitised HTML: spread these props onto it.
export function sanitizedHtmlProps(html: string): { dangerouslySetInnerHTML: { __html: string } } {
  return { dangerouslySetInnerHTML: { __html: sanitizeHtml(html) } };
}

// For an element outside React.
export function setSanitizedHtml(element: Element, html: string): void {
  element.innerHTML = sanitizeHtml(html);
}
