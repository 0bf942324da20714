// One chat message: the user's on the right with a round avatar, the assistant's on the left with
// the product mark; a bubble takes at most 80 % of the width.
import type { ReactNode } from 'react';

export function Message({ from, children, avatar }: { from: 'user' | 'assistant'; children: ReactNode; avatar: ReactNode }) {
  return (
    <div className={`chat-message from-${from}`} data-from={from}>
      {from === 'assistant' && <div className="chat-avatar">{avatar}</div>}
      <div className="chat-bubble">{children}</div>
      {from === 'user' && <div className="chat-avatar">{avatar}</div>}
    </div>
  );
}

// The user's avatar: the first two letters of a name in upper case, or the default text.
export function initials(name: string | undefined, fallback: string): string {
  const letters = Array.from((name ?? '').replace(/[^\p{L}\p{N}]/gu, ''));
  return letters.length > 0 ? letters.slice(0, 2).join('').toUpperCase() : fallback;
}
