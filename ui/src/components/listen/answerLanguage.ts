// The language of a finished answer for voice following, from its words: English, French or none.
// The trigram identifier is pinned to one version; its scores run from 0 to 1 with the best at 1.
import { francAll } from 'franc-min';

export const CANDIDATES = ['eng', 'fra', 'spa', 'deu', 'ita', 'por', 'jpn', 'cmn', 'hin', 'pes', 'arb', 'isl'];
const MAX_TEXT = 8_000;
const MIN_LETTERS = 35;
const MIN_LEAD = 0.08;
const MIN_OPEN_SCORE = 0.975;
const FOLLOWED: Record<string, string> = { eng: 'en', fra: 'fr' };

export type AnswerLanguage = 'en' | 'fr';

export function identifyAnswerLanguage(tokens: readonly string[]): AnswerLanguage | null {
  const text = Array.from(tokens.join(' ')).slice(0, MAX_TEXT).join('');
  if ((text.match(/\p{L}/gu)?.length ?? 0) < MIN_LETTERS) return null;
  const ranked = francAll(text, { only: CANDIDATES, minLength: MIN_LETTERS });
  const [best, second] = ranked;
  if (!best || best[0] === 'und') return null;
  if (second && best[1] - second[1] < MIN_LEAD) return null;
  // Among every language the identifier knows, the winner must be the best or close to it.
  const open = francAll(text, { minLength: MIN_LETTERS });
  if (open[0] && open[0][0] !== best[0]) {
    const there = open.find(([code]) => code === best[0]);
    if (!there || there[1] < MIN_OPEN_SCORE) return null;
  }
  return (FOLLOWED[best[0]] as AnswerLanguage | undefined) ?? null;
}
