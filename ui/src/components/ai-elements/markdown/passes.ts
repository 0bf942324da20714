// What runs over a block once its sanitised HTML is in the page: formulas typeset, fenced code
// highlighted, diagrams drawn. Each inserts what its library makes from the block's text, never the
// text's markup. A diagram is drawn once its block is finished, not at every chunk of it.
import { codePass } from './code';
import { diagramPass } from './diagram';
import { mathPass } from './math';

// Settles when every pass is done, at once when the libraries were already loaded.
export function runPasses(root: HTMLElement, { live = false }: { live?: boolean } = {}): Promise<void> {
  const passes = [mathPass(root), live ? undefined : diagramPass(root), codePass(root)];
  const pending = passes.filter((p): p is Promise<void> => p instanceof Promise);
  return pending.length === 0 ? Promise.resolve() : Promise.all(pending).then(() => undefined);
}
