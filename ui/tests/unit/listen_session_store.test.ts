// The Listen window's session store: the clock and the span a session leaves behind, the one note
// per session, and the panel moves of the context editor and the translation picker.
import { describe, expect, it } from 'vitest';
import { createListenSessionStore } from '../../src/components/listen/listenSessionStore';

describe('the session span', () => {
  it('counts whole seconds while listening and hands the ended span over once', () => {
    const s = createListenSessionStore();
    s.getState().connected(10_000);
    expect(s.getState()).toMatchObject({ listening: true, startedAt: 10_000, elapsed: 0, panel: 'requests' });
    s.getState().tick(12_999);
    expect(s.getState().elapsed).toBe(2);
    s.getState().disconnected(105_400);
    expect(s.getState()).toMatchObject({ listening: false, startedAt: null, elapsed: 0 });
    expect(s.getState().takeLastEnded()).toEqual({ startedAt: 10_000, elapsed: 95 });
    // A second disconnect without a session in between has no duration of its own.
    s.getState().disconnected(200_000);
    expect(s.getState().takeLastEnded()).toEqual({ startedAt: null, elapsed: 0 });
  });

  it('a repeated connect keeps the first start, and a tick outside a session changes nothing', () => {
    const s = createListenSessionStore();
    s.getState().tick(5_000);
    expect(s.getState().elapsed).toBe(0);
    s.getState().connected(1_000);
    s.getState().connected(4_000);
    expect(s.getState().startedAt).toBe(1_000);
  });

  it('allows one note per connected session, and a connect clears what the last session left', () => {
    const s = createListenSessionStore();
    s.getState().connected(0);
    s.getState().transcriptItem({ text: 'Bonjour', isFinal: true, itemId: 'a', contentIndex: 0, order: 0, timestamp: 0 }, 'remote');
    expect(s.getState().transcript).toHaveLength(1);
    s.getState().setConversationId('c1');
    expect(s.getState().claimNote()).toBe(true);
    expect(s.getState().claimNote()).toBe(false);
    s.getState().disconnected(1_000);
    s.getState().connected(2_000);
    expect(s.getState()).toMatchObject({ transcript: [], conversationId: null, noteTaken: false });
    expect(s.getState().claimNote()).toBe(true);
  });

  it('a blank ended answer keeps the streamed text; a real one replaces it', () => {
    const s = createListenSessionStore();
    s.getState().answerStarted('Q?');
    s.getState().answerChunk('partial');
    s.getState().answerEnded('Q?', null);
    expect(s.getState()).toMatchObject({ liveQuestion: 'Q?', liveAnswer: 'partial', answering: false });
    s.getState().answerEnded('Q?', 'full');
    expect(s.getState().liveAnswer).toBe('full');
  });
});

describe('panels', () => {
  it.each([
    ['transcript', 'transcript'],
    ['requests', 'requests'],
    [null, null],
  ] as const)('closing the context editor opened from %s returns to %s', (from, back) => {
    const s = createListenSessionStore();
    s.getState().showPanel(from);
    s.getState().selectPanel('context');
    // Selecting it again while open must not make it its own return panel.
    s.getState().selectPanel('context');
    s.getState().closeContext();
    expect(s.getState().panel).toBe(back);
  });

  it('a translation language shows its panel; turning it off hides only that panel', () => {
    const s = createListenSessionStore();
    s.getState().chooseTranslation('es');
    expect(s.getState()).toMatchObject({ translation: { enabled: true, language: 'es' }, panel: 'translate' });
    s.getState().chooseTranslation(null);
    expect(s.getState()).toMatchObject({ translation: { enabled: false, language: null }, panel: null });
    s.getState().showPanel('transcript');
    s.getState().chooseTranslation(null);
    expect(s.getState().panel).toBe('transcript');
  });
});
