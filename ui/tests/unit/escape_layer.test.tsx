// One Escape press closes the layer opened last, and only that one.
import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { escapeLayerCount, useEscapeLayer } from '../../src/hooks/useEscapeLayer';

function Layer({ close, active = true }: { close: () => boolean | void; active?: boolean }) {
  useEscapeLayer(close, active);
  return null;
}

const press = (init: KeyboardEventInit = {}) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, ...init }));
  });

describe('useEscapeLayer', () => {
  it('closes the top layer first, then the one below once it is gone', () => {
    const closeWindow = vi.fn();
    const closeDialog = vi.fn();
    const view = render(
      <>
        <Layer close={closeWindow} />
        <Layer close={closeDialog} />
      </>,
    );
    press();
    expect(closeDialog).toHaveBeenCalledTimes(1);
    expect(closeWindow).not.toHaveBeenCalled();
    view.rerender(<Layer close={closeWindow} />);
    press();
    expect(closeWindow).toHaveBeenCalledTimes(1);
    expect(closeDialog).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(escapeLayerCount()).toBe(0);
  });

  it('leaves a press that belongs to an input method composition alone', () => {
    const close = vi.fn();
    const view = render(<Layer close={close} />);
    press({ isComposing: true });
    expect(close).not.toHaveBeenCalled();
    view.unmount();
  });

  it('passes the press on when the top layer declines it, and ignores inactive layers', () => {
    const below = vi.fn();
    const view = render(
      <>
        <Layer close={below} />
        <Layer close={() => false} />
        <Layer close={() => { throw new Error('inactive layer closed'); }} active={false} />
      </>,
    );
    press();
    expect(below).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});
