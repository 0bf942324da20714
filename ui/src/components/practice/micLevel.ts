// The microphone level the status dot shows, moved on once per animation frame: the loudest chunk
// heard since the last frame decays by a tenth, whispers below 0.02 read as silence, and the shown
// value changes only when it moves by more than 0.03 (or falls to silence), so small wobbles cost
// no redraw.
export interface MicLevel {
  peak: number;
  shown: number;
}

export function stepMicLevel({ peak, shown }: MicLevel): MicLevel & { changed: boolean } {
  const next = peak * 0.9;
  const level = next < 0.02 ? 0 : next;
  const changed = Math.abs(level - shown) > 0.03 || (level === 0 && shown !== 0);
  return { peak: next, shown: changed ? level : shown, changed };
}
