// A new manual note: title, tags and body, created once.
import { useRef, useState } from 'react';
import type { Note } from '../../../bridge/commands';
import { useToast } from '../../../hooks/useToast';
import { RichTextEditor } from '../../richtext/RichTextEditor';
import type { NoteTag } from './tagStore';
import { TagPicker } from './TagPicker';
import type { Translate } from './types';

export interface NoteCreateViewProps {
  t: Translate;
  onBack: () => void;
  onAfterCreate: () => void;
  createManualNote: (fields: { title: string; content: string; tags: string[] }) => Promise<Note>;
  availableTags: NoteTag[];
  onCreateTag: (name: string) => unknown;
}

export function NoteCreateView({ t, onBack, onAfterCreate, createManualNote, availableTags, onCreateTag }: NoteCreateViewProps) {
  const toast = useToast();
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const [tags, setTags] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);

  const create = async () => {
    if (busy.current) return;
    if (!title.trim()) {
      toast.error(t('notes', 'title_required_error', 'Title is required'));
      return;
    }
    busy.current = true;
    setSaving(true);
    try {
      await createManualNote({ title: title.trim(), content: content.trim(), tags });
      toast.success(t('notes', 'note_created_success', 'Note created successfully'));
      onAfterCreate();
      onBack();
    } catch (e) {
      toast.error((e instanceof Error && e.message) || (typeof e === 'string' && e) || t('notes', 'note_create_error', 'Error creating note'));
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  return (
    <section className="note-create">
      <header className="note-detail-head">
        <h1 className="notes-header-title">{t('notes', 'new_manual_note', 'New manual note')}</h1>
        <span className="notes-filters-spacer" />
        <button type="button" className="notes-button" onClick={onBack}>
          {t('notes', 'cancel', 'Cancel')}
        </button>
        <button type="button" className="notes-button primary" disabled={saving || !title.trim()} onClick={() => void create()}>
          {saving ? t('notes', 'creating', 'Creating...') : t('notes', 'create_note', 'Create note')}
        </button>
      </header>
      <label className="field-label" htmlFor="new-note-title">
        {t('notes', 'title_required', 'Title *')}
      </label>
      <input id="new-note-title" className="note-title-input" autoFocus value={title} placeholder={t('notes', 'title_placeholder', 'Note title')} onChange={(e) => setTitle(e.target.value)} />
      <TagPicker t={t} chosen={tags} onChange={setTags} available={availableTags} onCreateTag={onCreateTag} />
      <div className="note-body">
        <RichTextEditor value={content} onChange={setContent} />
      </div>
    </section>
  );
}
