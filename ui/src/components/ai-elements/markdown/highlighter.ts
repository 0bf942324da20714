// The code highlighter, loaded as a chunk of its own: the "dracula" theme, JavaScript regular
// expressions instead of the WebAssembly engine, and a fixed set of grammars, each its own chunk
// loaded the first time a block of that language shows.
import { createHighlighterCoreSync, type HighlighterCore, type LanguageRegistration, type ThemedToken } from 'shiki/core';
import { createJavaScriptRegexEngine } from 'shiki/engine/javascript';
import dracula from 'shiki/dist/themes/dracula.mjs';

type Grammar = () => Promise<{ default: LanguageRegistration[] }>;

const GRAMMARS: Record<string, Grammar> = {
  javascript: () => import('shiki/dist/langs/javascript.mjs'),
  typescript: () => import('shiki/dist/langs/typescript.mjs'),
  jsx: () => import('shiki/dist/langs/jsx.mjs'),
  tsx: () => import('shiki/dist/langs/tsx.mjs'),
  python: () => import('shiki/dist/langs/python.mjs'),
  java: () => import('shiki/dist/langs/java.mjs'),
  c: () => import('shiki/dist/langs/c.mjs'),
  cpp: () => import('shiki/dist/langs/cpp.mjs'),
  csharp: () => import('shiki/dist/langs/csharp.mjs'),
  go: () => import('shiki/dist/langs/go.mjs'),
  rust: () => import('shiki/dist/langs/rust.mjs'),
  ruby: () => import('shiki/dist/langs/ruby.mjs'),
  php: () => import('shiki/dist/langs/php.mjs'),
  swift: () => import('shiki/dist/langs/swift.mjs'),
  kotlin: () => import('shiki/dist/langs/kotlin.mjs'),
  scala: () => import('shiki/dist/langs/scala.mjs'),
  dart: () => import('shiki/dist/langs/dart.mjs'),
  r: () => import('shiki/dist/langs/r.mjs'),
  sql: () => import('shiki/dist/langs/sql.mjs'),
  shellscript: () => import('shiki/dist/langs/shellscript.mjs'),
  powershell: () => import('shiki/dist/langs/powershell.mjs'),
  json: () => import('shiki/dist/langs/json.mjs'),
  yaml: () => import('shiki/dist/langs/yaml.mjs'),
  toml: () => import('shiki/dist/langs/toml.mjs'),
  html: () => import('shiki/dist/langs/html.mjs'),
  xml: () => import('shiki/dist/langs/xml.mjs'),
  css: () => import('shiki/dist/langs/css.mjs'),
  markdown: () => import('shiki/dist/langs/markdown.mjs'),
  diff: () => import('shiki/dist/langs/diff.mjs'),
  docker: () => import('shiki/dist/langs/docker.mjs'),
  graphql: () => import('shiki/dist/langs/graphql.mjs'),
  haskell: () => import('shiki/dist/langs/haskell.mjs'),
  lua: () => import('shiki/dist/langs/lua.mjs'),
};

const ALIASES: Record<string, string> = {
  js: 'javascript', mjs: 'javascript', cjs: 'javascript', node: 'javascript',
  ts: 'typescript', mts: 'typescript',
  py: 'python', python3: 'python',
  'c++': 'cpp', cc: 'cpp', cxx: 'cpp', hpp: 'cpp', h: 'c',
  cs: 'csharp', 'c#': 'csharp',
  golang: 'go', rs: 'rust', rb: 'ruby', kt: 'kotlin', kts: 'kotlin',
  sh: 'shellscript', bash: 'shellscript', shell: 'shellscript', zsh: 'shellscript', console: 'shellscript',
  ps1: 'powershell', ps: 'powershell', pwsh: 'powershell',
  yml: 'yaml', htm: 'html', svg: 'xml', md: 'markdown', patch: 'diff', dockerfile: 'docker', gql: 'graphql', hs: 'haskell',
};

export const PLAIN = 'text';

// The grammar a fence's language names, or plain text.
export function grammarOf(lang: string): string {
  const id = ALIASES[lang] ?? lang;
  return id in GRAMMARS ? id : PLAIN;
}

export interface Highlighted {
  tokens: ThemedToken[][];
  lang: string;
  bg?: string;
  fg?: string;
}

export interface Highlighter {
  ready(lang: string): boolean;
  load(lang: string): Promise<void>;
  tokens(code: string, lang: string): Highlighted;
}

export function createHighlighter(): Highlighter {
  const core: HighlighterCore = createHighlighterCoreSync({ themes: [dracula], langs: [], engine: createJavaScriptRegexEngine({ forgiving: true }) });
  const pending = new Map<string, Promise<void>>();
  const ready = (lang: string) => {
    const id = grammarOf(lang);
    return id === PLAIN || core.getLoadedLanguages().includes(id);
  };
  return {
    ready,
    load(lang) {
      const id = grammarOf(lang);
      if (ready(id)) return Promise.resolve();
      let p = pending.get(id);
      if (!p) {
        p = GRAMMARS[id]!().then((m) => core.loadLanguageSync(m.default));
        // A grammar that failed to load may be asked for again later.
        p.catch(() => pending.delete(id));
        pending.set(id, p);
      }
      return p;
    },
    tokens(code, lang) {
      const id = ready(lang) ? grammarOf(lang) : PLAIN;
      // A line's first tokenising compiles the grammar's expressions, which on a busy machine can
      // outlast the default half second and leave the line uncoloured; the limit only guards
      // against an expression that never ends.
      const r = core.codeToTokens(code, { lang: id, theme: 'dracula', tokenizeTimeLimit: 5_000, tokenizeMaxLineLength: 2_000 });
      return { tokens: r.tokens, lang: id, bg: r.bg, fg: r.fg };
    },
  };
}
