// @vitest-environment jsdom
// The shared chat surface: what the prompt keys do, the Thinking line and its slow-token line, the
// length-limit line, the suggestions row, and the log's stick to its bottom.
import { act, cleanup, fireEvent, render, renderHook } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../src/i18n';
import { settingsStore } from '../../src/stores/settings';
import { promptKeyAction } from '../../src/components/ai-elements/prompt-input';
import { ChatInterface, type ChatMessageView } from '../../src/components/features/chat/ChatInterface';
import { SLOW_FIRST_TOKEN_MS } from '../../src/components/features/chat/useSlowFirstToken';
import { useChatAutoScroll } from '../../src/hooks/useChatAutoScroll';

beforeAll(async () => {
  await loadLanguage('en');
  settingsStore.setState({ appLanguage: 'en' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const user = (content: string): ChatMessageView => ({ id: `u-${content}`, content, from: 'user', timestamp: 0 });
const assistant = (content: string, metadata?: ChatMessageView['metadata']): ChatMessageView => ({ id: `a-${content}`, content, from: 'assistant', timestamp: 0, metadata });

describe('prompt keys', () => {
  it.each([
    ['Enter', false, false, 'submit'],
    ['Enter', true, false, 'newline'],
    ['Enter', false, true, 'none'],
    ['Enter', true, true, 'none'],
    ['a', false, false, 'none'],
  ] as const)('%s shift=%s composing=%s → %s', (key, shift, composing, action) => {
    expect(promptKeyAction(key, shift, composing)).toBe(action);
  });

  function chat(inputText: string, isTextChatting = false) {
    const onSubmit = vi.fn();
    const view = render(<ChatInterface inputText={inputText} setInputText={() => {}} onSubmit={onSubmit} isTextChatting={isTextChatting} showModelSelector={false} />);
    return { onSubmit, field: view.container.querySelector('textarea')!, view };
  }

  it('Enter sends the trimmed text; blank text, a running request or an open composition send nothing', () => {
    const ok = chat('  hello  ');
    fireEvent.keyDown(ok.field, { key: 'Enter' });
    expect(ok.onSubmit).toHaveBeenCalledWith('hello');
    cleanup();
    for (const [text, busy] of [['   ', false], ['hello', true]] as const) {
      const c = chat(text, busy);
      fireEvent.keyDown(c.field, { key: 'Enter' });
      expect(c.onSubmit).not.toHaveBeenCalled();
      cleanup();
    }
    const ime = chat('日本');
    fireEvent.compositionStart(ime.field);
    const enter = fireEvent.keyDown(ime.field, { key: 'Enter' });
    expect(ime.onSubmit).not.toHaveBeenCalled();
    // Confirming the composition adds no line either.
    expect(enter).toBe(false);
    fireEvent.compositionEnd(ime.field);
    fireEvent.keyDown(ime.field, { key: 'Enter' });
    expect(ime.onSubmit).toHaveBeenCalledTimes(1);
  });

  it('Shift+Enter leaves the line break to the field', () => {
    const c = chat('line');
    expect(fireEvent.keyDown(c.field, { key: 'Enter', shiftKey: true })).toBe(true);
    expect(c.onSubmit).not.toHaveBeenCalled();
  });
});

describe('messages', () => {
  it('the slow-token line shows under Thinking... once 3,500 ms pass without text, and goes with the first text', () => {
    vi.useFakeTimers();
    const props = { showModelSelector: false, isTextChatting: true } as const;
    const view = render(<ChatInterface {...props} messages={[user('q'), assistant('')]} />);
    expect(view.container.textContent).toContain('Thinking...');
    act(() => void vi.advanceTimersByTime(SLOW_FIRST_TOKEN_MS - 1));
    expect(view.container.querySelector('.chat-slow-hint')).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(view.container.querySelector('.chat-slow-hint')?.textContent).toContain('slower than usual');
    view.rerender(<ChatInterface {...props} messages={[user('q'), { ...assistant(''), content: 'Hi' }]} textChatResponse="Hi" />);
    expect(view.container.querySelector('.chat-slow-hint')).toBeNull();
    expect(view.container.textContent).not.toContain('Thinking...');
  });

  it('a reply cut at its length limit says so; the user text shows as typed, never as markup', () => {
    const view = render(<ChatInterface showModelSelector={false} messages={[user('<b>x</b>'), assistant('Done', { responseLimited: true })]} />);
    expect(view.container.textContent).toContain('Response reached its length limit. You can ask to continue.');
    expect(view.container.querySelector('.chat-user-text')?.textContent).toBe('<b>x</b>');
    expect(view.container.querySelector('.chat-user-text b')).toBeNull();
  });

  it('an empty state shows only without messages, reply or request; suggestions only when there are some', () => {
    const view = render(<ChatInterface showModelSelector={false} emptyStateTitle="Start" suggestions={[]} />);
    expect(view.container.querySelector('.chat-empty')?.textContent).toContain('Start');
    expect(view.container.querySelector('.suggestions-bar')).toBeNull();
    const click = vi.fn();
    view.rerender(<ChatInterface showModelSelector={false} emptyStateTitle="Start" isTextChatting suggestions={['a', 'b']} onSuggestionClick={click} />);
    expect(view.container.querySelector('.chat-empty')).toBeNull();
    fireEvent.click(view.getByText('b'));
    expect(click).toHaveBeenCalledWith('b');
  });
});

describe('auto-scroll', () => {
  // A scroll element whose sizes the test sets (jsdom lays nothing out).
  function scroller() {
    const el = document.createElement('div');
    const box = { scrollHeight: 1000, clientHeight: 200 };
    Object.defineProperty(el, 'scrollHeight', { get: () => box.scrollHeight });
    Object.defineProperty(el, 'clientHeight', { get: () => box.clientHeight });
    document.body.append(el);
    return { el, box };
  }

  it('follows growth while stuck, stops after an upward wheel, resumes within 48 px of the bottom or with a new request', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'Date', 'setTimeout'] });
    const { el, box } = scroller();
    const { rerender } = renderHook(
      ({ content, streaming }) => {
        const ref = useRef<HTMLElement | null>(el);
        useChatAutoScroll({ scrollRef: ref, content, count: 2, streaming });
      },
      { initialProps: { content: 'a', streaming: true } },
    );
    const frames = () => act(() => void vi.advanceTimersByTime(40));
    frames();
    expect(el.scrollTop).toBe(1000);
    // The reader scrolls up: growth no longer moves the view.
    el.scrollTop = 300;
    fireEvent.wheel(el, { deltaY: -50 });
    box.scrollHeight = 1400;
    rerender({ content: 'ab', streaming: true });
    frames();
    expect(el.scrollTop).toBe(300);
    // Back within 48 px of the bottom: stuck again.
    el.scrollTop = 1400 - 200 - 48;
    fireEvent.scroll(el);
    box.scrollHeight = 1600;
    rerender({ content: 'abc', streaming: true });
    frames();
    expect(el.scrollTop).toBe(1600);
    // Unstuck again; the next request sticks.
    el.scrollTop = 100;
    fireEvent.wheel(el, { deltaY: -10 });
    rerender({ content: '', streaming: false });
    frames();
    expect(el.scrollTop).toBe(100);
    rerender({ content: '', streaming: true });
    frames();
    expect(el.scrollTop).toBe(1600);
  });
});
