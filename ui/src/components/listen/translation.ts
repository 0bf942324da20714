// A translated answer carries both languages in labelled sections; the window shows the original in
// the answer area and the translation in its own panel.

const LABELS = ['ORIGINAL_QUESTION', 'ORIGINAL_ANSWER', 'TRANSLATED_QUESTION', 'TRANSLATED_ANSWER', 'ORIGINAL', 'TRANSLATION'] as const;

// A label at the start of the text or of a line, in any of the forms the model writes it:
// "[LABEL]", "**LABEL:**", "LABEL:" …, with spaces around; a longer word is another label.
const opening = (labels: readonly string[]) => `(?:^|\\n)[ \\t]*(?:\\*\\*)?\\[?[ \\t]*(?:${labels.join('|')})(?![A-Za-z0-9_])`;
const HEADER_TAIL = '[ \\t]*\\]?(?:\\*\\*)?[ \\t]*:?[ \\t]*(?:\\r?\\n)?';

// The body of the first section of `label`, up to a line opening one of `stops` (or to the end
// without stops), trimmed; empty when the text has no such section.
function section(text: string, label: string, stops: readonly string[] | null): string {
  const start = new RegExp(opening([label]) + HEADER_TAIL, 'i').exec(text);
  if (!start) return '';
  const rest = text.slice(start.index + start[0].length);
  const stop = stops ? new RegExp(opening(stops), 'i').exec(rest) : null;
  return (stop ? rest.slice(0, stop.index) : rest).trim();
}

export interface TranslatedAnswer {
  originalQuestion: string;
  originalAnswer: string;
  translatedQuestion: string;
  translatedAnswer: string;
}

export function parseTranslatedAnswer(text: string): TranslatedAnswer {
  const t = typeof text === 'string' ? text : '';
  return {
    originalQuestion: section(t, 'ORIGINAL_QUESTION', LABELS),
    originalAnswer: section(t, 'ORIGINAL_ANSWER', LABELS) || section(t, 'ORIGINAL', ['TRANSLATION']),
    translatedQuestion: section(t, 'TRANSLATED_QUESTION', LABELS),
    translatedAnswer: section(t, 'TRANSLATED_ANSWER', LABELS) || section(t, 'TRANSLATION', null),
  };
}

// An answer that opens an "ANSWER" section shows only that section, to the end.
export function answerSection(text: string): string {
  const start = new RegExp(opening(['ANSWER']) + HEADER_TAIL, 'i').exec(text);
  return start ? text.slice(start.index + start[0].length).trim() : text;
}

export interface ShownTexts {
  question: string;
  answer: string;
  // With a translation target only.
  translatedQuestion: string;
  translatedAnswer: string;
}

// What the answer area and the translation panel show for one question and answer. `complete`: the
// answer has all arrived.
export function shownTexts(question: string, answer: string, target: string | null, complete = false): ShownTexts {
  const parts = parseTranslatedAnswer(answer);
  const shownQuestion = parts.originalQuestion !== '' ? parts.originalQuestion : question;
  // A whole answer that came without the sections of a translation is shown as it is: hiding it
  // would leave the user with no answer at all.
  const untranslated = complete && Object.values(parts).every((p) => p === '');
  if (!target || untranslated) return { question: shownQuestion, answer: answerSection(answer), translatedQuestion: '', translatedAnswer: '' };
  return {
    question: shownQuestion,
    answer: answerSection(parts.originalAnswer),
    translatedQuestion: parts.translatedQuestion,
    translatedAnswer: answerSection(parts.translatedAnswer),
  };
}
