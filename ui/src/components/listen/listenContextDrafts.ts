// What the user typed for the listen context and has not saved yet, kept in localStorage so that a
// reload or a closed window loses nothing. Storage failures are ignored.
const DESCRIPTION = 'vrix.listen.context.description.draft';
const GUIDED_INPUT = 'vrix.listen.context.guided-input.draft';
const VIEW = 'vrix.listen.context.view.draft';

export type ContextView = 'editor' | 'assistant';

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* storage refused: the field still holds the text */
  }
}
function remove(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    /* nothing to do */
  }
}

export const listenContextDrafts = {
  description: () => read(DESCRIPTION),
  setDescription: (text: string) => write(DESCRIPTION, text),
  clearDescription: () => remove(DESCRIPTION),
  guidedInput: () => read(GUIDED_INPUT) ?? '',
  setGuidedInput: (text: string) => write(GUIDED_INPUT, text),
  clearGuidedInput: () => remove(GUIDED_INPUT),
  view: (): ContextView => (read(VIEW) === 'assistant' ? 'assistant' : 'editor'),
  setView: (view: ContextView) => write(VIEW, view),
};
