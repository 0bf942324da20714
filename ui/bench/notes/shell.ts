// A native side for the benchmark page: `get_notes` answers 10,000 notes of the real shape, every
// other command an empty answer. Installed before any page module runs.
export const NOTE_COUNT = 10_000;

const WORDS = ['budget', 'roadmap', 'hiring', 'client', 'release', 'design', 'review', 'metrics', 'launch', 'support'];

export function makeNotes(count = NOTE_COUNT) {
  const start = new Date(2026, 0, 5).getTime();
  return Array.from({ length: count }, (_, i) => {
    const w = (k: number) => WORDS[(i * 7 + k) % WORDS.length];
    const automatic = i % 3 === 0;
    return {
      id: `note-${i}`,
      title: `${w(0)} ${w(1)} meeting ${i}`,
      content: `<h2>${w(2)}</h2><p>We discussed the ${w(3)} and the ${w(4)}.<vrix-ref seg="1"></vrix-ref></p><ul><li><p>${w(5)} by Friday</p></li><li><p>${w(6)} next week</p></li></ul>`,
      tags: i % 4 === 0 ? `${w(7)},${w(8)}` : null,
      noteType: automatic ? 'automatic' : 'manual',
      status: 'ready',
      transcript: automatic ? `USER: let us talk about the ${w(1)}\nREMOTE: the ${w(2)} is late by ${i % 9} days\nUSER: then we move the ${w(3)}` : null,
      duration: automatic ? 1800 : null,
      createdAt: start - i * 3_600_000,
      updatedAt: start - i * 3_600_000,
      favorite: i % 11 === 0,
      archived: i % 17 === 0,
      color: null,
      typeLabel: null,
      folderId: null,
      qa: null,
    };
  });
}

export function installShell(notes: unknown[]) {
  const replies: Record<string, unknown> = { get_notes: notes, list_folders: [], cleanup_old_notes: 0, has_notch: false };
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      vrix: {
        postMessage: async (text: string) => {
          const m = JSON.parse(text) as { cmd: string };
          return JSON.stringify({ ok: true, value: m.cmd in replies ? replies[m.cmd] : null });
        },
      },
    },
  };
}
