// A note's transcript as lines with speakers: "USER:" is the user, "REMOTE:" the other party, and a
// line without either continues the speaker before it.
export type Speaker = 'user' | 'remote' | null;

export interface TranscriptLine {
  index: number;
  speaker: Speaker;
  text: string;
  turnStart: boolean;
}

const PREFIX = /^(USER|REMOTE): ?/;

export function parseTranscriptLines(transcript: string | null | undefined): TranscriptLine[] {
  if (!transcript) return [];
  let previous: Speaker = null;
  return transcript.split('\n').map((raw, index) => {
    const m = PREFIX.exec(raw);
    const speaker: Speaker = m ? (m[1] === 'USER' ? 'user' : 'remote') : previous;
    const line = { index, speaker, text: m ? raw.slice(m[0].length) : raw, turnStart: index === 0 ? true : speaker !== previous };
    previous = speaker;
    return line;
  });
}
