// The key points of a finished answer when the native side chose none: a few whole sentences taken
// verbatim from its prose, never from code, tables or headings.
const FENCE = /^(`{3,}|~{3,})/;
const HEADING = /^#{1,6} /;
const LIST_ITEM = /^(?:[-*+]|\d+[.)]) +/;
const SENTENCE_END = /(?<=[.!?。！？])\s+|(?<=[。！？])/u;
const MIN_SENTENCE = 8;
const MAX_POINTS = 5;

function blocksOf(text: string): string[] {
  const blocks: string[] = [];
  let paragraph: string[] = [];
  let fence: { char: string; length: number } | null = null;
  const end = () => {
    if (paragraph.length) blocks.push(paragraph.join('\n'));
    paragraph = [];
  };
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    const f = FENCE.exec(trimmed);
    if (fence) {
      if (f && f[1]![0] === fence.char && f[1]!.length >= fence.length) fence = null;
      continue;
    }
    if (f) {
      end();
      fence = { char: f[1]![0]!, length: f[1]!.length };
      continue;
    }
    if (trimmed === '' || trimmed.startsWith('|') || HEADING.test(trimmed) || trimmed.startsWith('[ORIGINAL_') || trimmed.startsWith('[TRANSLATED_') || trimmed.startsWith('<vrix_')) {
      end();
      continue;
    }
    const item = LIST_ITEM.exec(trimmed);
    if (item) {
      end();
      blocks.push(trimmed.slice(item[0].length));
      continue;
    }
    paragraph.push(line);
  }
  end();
  return blocks;
}

function sentencesOf(block: string, answer: string): string[] {
  return block
    .split(SENTENCE_END)
    .map((s) => s.trim())
    .filter((s) => s.length >= MIN_SENTENCE && answer.includes(s));
}

export function extractKeyPoints(answer: string): string[] {
  const blocks = blocksOf(answer);
  const picked = blocks.length === 1 ? sentencesOf(blocks[0]!, answer).slice(0, 3) : blocks.flatMap((b) => sentencesOf(b, answer).slice(0, 1));
  return [...new Set(picked)].slice(0, MAX_POINTS);
}

// The points to show: the native side's cues found verbatim in the answer, else, once it is
// complete, points taken from it; none while it streams.
export function keyPointsOf(answer: string, cues: string[], complete: boolean): string[] {
  const chosen = cues.filter((c) => c.trim() !== '' && answer.includes(c)).slice(0, MAX_POINTS);
  if (chosen.length) return chosen;
  return complete ? extractKeyPoints(answer) : [];
}
