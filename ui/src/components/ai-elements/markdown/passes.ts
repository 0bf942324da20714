// What runs over a block once its sanitised HTML is in the page: formulas typeset, fenced code
// highlighted. Both insert what their libraries make from the block's text, never the text's markup.
import { codePass } from './code';
import { mathPass } from './math';

// Settles when every pass is done, at once when the libraries were already loaded.
export function runPasses(root: HTMLElement): Promise<void> {
  const pending = [mathPass(root), codePass(root)].filter((p): p is Promise<void> => p instanceof Promise);
  return pending.length === 0 ? Promise.resolve() : Promise.all(pending).then(() => undefined);
}
