// The Notes window's rules: filters and order, tag colours and sidebar counts, transcript lines, the
// label/tag swap, durations and the export texts.
import { describe, expect, it } from 'vitest';
import type { Note } from '../../src/bridge/commands';
import { durationFromMinutes, mailtoUrl, noteMarkdown, printDocument } from '../../src/components/features/notes/noteExport';
import { swapLabelTag, withTime } from '../../src/components/features/notes/noteLabel';
import { cardDate, cleanTitle, filterNotes, INITIAL_FILTERS, sidebarTags, tileDate, type NoteFilters } from '../../src/components/features/notes/noteList';
import { parseTranscriptLines } from '../../src/components/features/notes/noteTranscript';
import { tagColor, type NoteTag } from '../../src/components/features/notes/tagStore';

function note(id: string, fields: Partial<Note> = {}): Note {
  return {
    id,
    title: id,
    content: '',
    tags: null,
    noteType: 'manual',
    status: 'ready',
    transcript: null,
    duration: null,
    createdAt: 1000,
    updatedAt: 1000,
    favorite: false,
    archived: false,
    color: null,
    typeLabel: null,
    folderId: null,
    qa: null,
    ...fields,
  };
}

const NOTES = [
  note('a', { noteType: 'automatic', transcript: 'REMOTE: we talked about ABC', createdAt: 300, updatedAt: 0, folderId: 'f1' }),
  note('b', { tags: ' work , Home', favorite: true, createdAt: 200, updatedAt: 900 }),
  note('c', { archived: true, folderId: 'f1', createdAt: 100, updatedAt: 100, title: 'zeta' }),
  note('d', { noteType: 'automatic', status: 'error', createdAt: 200, updatedAt: 50, title: 'Alpha' }),
];

describe('filterNotes', () => {
  const CASES: [string, Partial<NoteFilters>, string[]][] = [
    ['all, newest first, archived left out, equal dates in delivered order', {}, ['a', 'b', 'd']],
    ['automatic tab', { tab: 'auto' }, ['a', 'd']],
    ['manual tab', { tab: 'manual' }, ['b']],
    ['favourites', { view: 'favorites' }, ['b']],
    ['archived', { view: 'archived' }, ['c']],
    ['a folder wins over tab and view, archived included', { folderId: 'f1', tab: 'manual', view: 'favorites' }, ['a', 'c']],
    ['a tag, trimmed and in any case', { tag: 'Work' }, ['b']],
    ['a status', { status: 'error' }, ['d']],
    ['search in the transcript, any case', { q: 'abc' }, ['a']],
    ['search in the tags text', { q: 'HOME' }, ['b']],
    ['title ascending', { sortBy: 'title', order: 'asc' }, ['a', 'd', 'b']],
    ['modified, with updatedAt 0 at its creation time', { sortBy: 'modified' }, ['b', 'a', 'd']],
    ['date ascending keeps equal dates in order', { order: 'asc' }, ['b', 'd', 'a']],
  ];
  it.each(CASES)('%s', (_name, filters, ids) => {
    expect(filterNotes(NOTES, { ...INITIAL_FILTERS, ...filters }).map((n) => n.id)).toEqual(ids);
  });
});

describe('tags', () => {
  it.each([
    ['', '#ef4444'],
    ['a', '#ec4899'],
    ['Work', '#78716c'],
    ['interview prep', '#06b6d4'],
    ['Réunion 📅', '#06b6d4'],
    ['zzzzzzzzzzzz', '#eab308'],
  ])('tagColor(%j) is %s', (name, colour) => expect(tagColor(name)).toBe(colour));

  it('counts a tag once per note whatever its case, with the registry spelling and colour', () => {
    const registry: NoteTag[] = [{ id: 'tag_1', name: 'WORK', color: '#000000', count: 0, createdAt: 0, lastUsed: 0 }];
    const rows = sidebarTags([note('1', { tags: 'Work,work' }), note('2', { tags: ' work ' }), note('3', { tags: 'Home,,' }), note('4')], registry);
    expect(rows).toEqual([
      { id: 'tag_1', name: 'WORK', color: '#000000', count: 2 },
      { id: 'orphan:home', name: 'Home', color: tagColor('Home'), count: 1 },
    ]);
  });
});

describe('titles and dates', () => {
  it.each([
    ['Standup (Tuesday) notes', 'Standup notes'],
    ['(Draft)', ''],
    ['  plain  ', 'plain'],
    ['', ''],
  ])('cleanTitle(%j) = %j', (title, shown) => expect(cleanTitle(title)).toBe(shown));

  it('formats dates in French whatever the language', () => {
    const monday = new Date(2026, 0, 5, 10, 0).getTime();
    expect(tileDate(monday)).toBe('05 janv.');
    expect(cardDate(monday)).toBe('LUN. 05 JANV. 26');
    expect(tileDate(0)).toBe('');
  });
});

describe('parseTranscriptLines', () => {
  it('gives speakers, continuation lines and turns', () => {
    expect(parseTranscriptLines('hello\nUSER: Hi there\nstill me\nREMOTE:Welcome\nUSER:  two spaces')).toEqual([
      { index: 0, speaker: null, text: 'hello', turnStart: true },
      { index: 1, speaker: 'user', text: 'Hi there', turnStart: true },
      { index: 2, speaker: 'user', text: 'still me', turnStart: false },
      { index: 3, speaker: 'remote', text: 'Welcome', turnStart: true },
      { index: 4, speaker: 'user', text: ' two spaces', turnStart: true },
    ]);
    expect(parseTranscriptLines('')).toEqual([]);
    expect(parseTranscriptLines('user: lower case is not a prefix')[0]!.speaker).toBeNull();
  });
});

describe('type label and tags', () => {
  it.each([
    ['a first label', ['x'], '', 'Interview', ['x', 'Interview']],
    ['a new label replaces the old one in any case', ['x', 'interview'], 'Interview', 'Client', ['x', 'Client']],
    ['a label already carried is not doubled', ['client'], '', 'Client', ['client']],
    ['reset leaves no tag when the label was the only one', ['Interview'], 'Interview', '', []],
  ])('%s', (_name, tags, previous, next, expected) => expect(swapLabelTag(tags, previous, next)).toEqual(expected));

  it.each([
    ['90', 5400],
    ['0', 0],
    ['-3', 0],
    ['abc', 0],
    ['', 0],
    ['1.5', 90],
  ])('duration %j minutes = %d s', (text, seconds) => expect(durationFromMinutes(text)).toBe(seconds));

  it('a new start time zeroes seconds and milliseconds', () => {
    const d = new Date(withTime(new Date(2026, 0, 5, 10, 11, 12, 13).getTime(), '14:05'));
    expect([d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds(), d.getDate()]).toEqual([14, 5, 0, 0, 5]);
  });
});

describe('exports', () => {
  const base = note('e', { title: 'R&D <plan> #1?', content: '<p>a & b</p>', createdAt: new Date(2026, 0, 5).getTime() });

  it('Markdown has a Duration line only with a duration', () => {
    expect(noteMarkdown(base)).not.toContain('Duration');
    expect(noteMarkdown({ ...base, duration: 5400 }).split('\n')).toEqual(['# R&D <plan> #1?', expect.stringMatching(/^\*\*Date:\*\* /), '**Duration:** 5400s', '---', '<p>a & b</p>']);
    expect(noteMarkdown({ ...base, content: '', transcript: 'USER: hi' }).endsWith('---\nUSER: hi')).toBe(true);
  });

  it('the mail link encodes subject and body as URL components', () => {
    const url = mailtoUrl({ ...base, duration: 60 });
    expect(url.startsWith('mailto:?subject=Note%3A%20R%26D%20%3Cplan%3E%20%231%3F&body=Title%3A%20R%26D')).toBe(true);
    const body = decodeURIComponent(url.split('&body=')[1]!);
    expect(body).toMatch(/^Title: R&D <plan> #1\?\nDate: .+\nDuration: 60s\n<p>a & b<\/p>$/);
  });

  it('the print document escapes the title and transcript and rounds the duration to minutes', () => {
    const html = printDocument({ ...base, duration: 5400, transcript: '<script>x()</script>' }, '');
    expect(html).toContain('<title>R&amp;D &lt;plan&gt; #1?</title>');
    expect(html).toContain('<h1>R&amp;D &lt;plan&gt; #1?</h1>');
    expect(html).toMatch(/ · 90 min<\/div>/);
    expect(html).toContain('<p>&lt;script&gt;x()&lt;/script&gt;</p>');
  });
});
