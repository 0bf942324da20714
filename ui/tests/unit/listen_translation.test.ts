// A translated answer's sections, what the answer area and the translation panel show of it, and
// the pairs a past session reads back as.
import { describe, expect, it } from 'vitest';
import { questionPairs } from '../../src/components/listen/ListenHistoryPanel';
import { answerSection, parseTranslatedAnswer, shownTexts } from '../../src/components/listen/translation';

describe('parseTranslatedAnswer', () => {
  it.each([
    ['square brackets on their own lines', '[ORIGINAL_ANSWER]\nHello\n[TRANSLATED_ANSWER]\nBonjour', { originalAnswer: 'Hello', translatedAnswer: 'Bonjour' }],
    [
      'bold labels, colons after them, all four sections',
      '**ORIGINAL_QUESTION**: Why us?\n**ORIGINAL_ANSWER**: Because.\nMore.\n**TRANSLATED_QUESTION** : Pourquoi nous ?\n**[TRANSLATED_ANSWER]**\nParce que.',
      { originalQuestion: 'Why us?', originalAnswer: 'Because.\nMore.', translatedQuestion: 'Pourquoi nous ?', translatedAnswer: 'Parce que.' },
    ],
    ['labels in any case, spaces inside the brackets', '  [ original_answer ] : Hi\n[ Translated_Answer ]\nSalut', { originalAnswer: 'Hi', translatedAnswer: 'Salut' }],
    ['the ORIGINAL and TRANSLATION pair', 'ORIGINAL:\nGood morning\nTRANSLATION:\nBuenos días\ny más', { originalAnswer: 'Good morning', translatedAnswer: 'Buenos días\ny más' }],
    ['ORIGINAL runs on past other labels up to TRANSLATION', 'ORIGINAL: One\n[TRANSLATED_QUESTION] Q\nTRANSLATION: Uno', { originalAnswer: 'One\n[TRANSLATED_QUESTION] Q', translatedQuestion: 'Q', translatedAnswer: 'Uno' }],
    ['a label only counts at the start of a line', 'We discussed the ORIGINAL_ANSWER idea.', {}],
    ['an empty section falls back to the pair', '[ORIGINAL_ANSWER]\n[ORIGINAL]\nFallback\n[TRANSLATION]\nRepli', { originalAnswer: 'Fallback', translatedAnswer: 'Repli' }],
  ])('%s', (_name, text, expected) => {
    expect(parseTranslatedAnswer(text)).toEqual({ originalQuestion: '', originalAnswer: '', translatedQuestion: '', translatedAnswer: '', ...expected });
  });

  it.each([
    ['keeps only the ANSWER section', 'Thinking first.\nANSWER: The real answer.\nIts second line.', 'The real answer.\nIts second line.'],
    ['in the bracket form', '[ANSWER]\nDone.', 'Done.'],
    ['leaves text without one as it is', 'An ANSWERED question. No section here.', 'An ANSWERED question. No section here.'],
  ])('the ANSWER rule %s', (_name, text, expected) => {
    expect(answerSection(text)).toBe(expected);
  });
});

describe('what is shown', () => {
  const answer = '[ORIGINAL_QUESTION]\nHow old?\n[ORIGINAL_ANSWER]\nHello\n[TRANSLATED_QUESTION]\nQuel âge ?\n[TRANSLATED_ANSWER]\nANSWER: Bonjour';

  it('with a target: the original in the answer area, the translation beside it', () => {
    expect(shownTexts('raw question', answer, 'fr')).toEqual({ question: 'How old?', answer: 'Hello', translatedQuestion: 'Quel âge ?', translatedAnswer: 'Bonjour' });
  });

  it('without a target: the whole answer (its ANSWER section when it has one) and no translation', () => {
    const plain = '[ORIGINAL_QUESTION]\nHow old?\n[ORIGINAL_ANSWER]\nTwelve.';
    expect(shownTexts('raw question', plain, null)).toEqual({ question: 'How old?', answer: plain, translatedQuestion: '', translatedAnswer: '' });
    expect(shownTexts('raw question', answer, null).answer).toBe('Bonjour');
  });

  it('with a target and no sections yet, the answer area stays empty while it streams; a whole answer without sections shows as it is', () => {
    expect(shownTexts('Q?', 'Streaming text without labels', 'fr')).toEqual({ question: 'Q?', answer: '', translatedQuestion: '', translatedAnswer: '' });
    expect(shownTexts('Q?', 'Streaming text without labels', 'fr', true)).toEqual({ question: 'Q?', answer: 'Streaming text without labels', translatedQuestion: '', translatedAnswer: '' });
    // A whole answer with its sections is split as usual.
    expect(shownTexts('raw question', answer, 'fr', true).translatedAnswer).toBe('Bonjour');
  });
});

describe('questionPairs', () => {
  it('pairs each question with the assistant message right after it', () => {
    const m = (role: string, content: string) => ({ role, content });
    expect(questionPairs([m('assistant', 'orphan'), m('user', 'Q1'), m('assistant', 'A1'), m('user', 'Q2'), m('user', 'Q3'), m('assistant', 'A3')])).toEqual([
      { question: 'Q1', answer: 'A1' },
      { question: 'Q2', answer: null },
      { question: 'Q3', answer: 'A3' },
    ]);
  });
});
