// Chosen tags as chips, the registry's tags as toggles, and a field to add one.
import { Plus, X } from 'lucide-react';
import { useState } from 'react';
import type { NoteTag } from './tagStore';
import type { Translate } from './types';

export function TagPicker({ t, chosen, onChange, available, onCreateTag }: { t: Translate; chosen: string[]; onChange: (tags: string[]) => void; available: NoteTag[]; onCreateTag: (name: string) => unknown }) {
  const [text, setText] = useState('');
  const has = (name: string) => chosen.some((c) => c.toLowerCase() === name.toLowerCase());
  const add = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    const known = available.find((a) => a.name.toLowerCase() === trimmed.toLowerCase());
    const name = known?.name ?? trimmed;
    if (!has(name)) onChange([...chosen, name]);
    if (!known) void onCreateTag(name);
    setText('');
  };
  return (
    <div className="tag-picker">
      <div className="tag-picker-label">
        {t('notes', 'tags_label', 'Tags')} <span className="muted">{t('notes', 'tags_optional', '(optional)')}</span> <span className="muted">{chosen.length}</span>
      </div>
      <div className="tag-chips">
        {chosen.map((name) => (
          <span key={name} className="tag-chip">
            {name}
            <button type="button" className="icon-button" data-tooltip={t('notes', 'remove_tag', 'Remove tag')} aria-label={t('notes', 'remove_tag', 'Remove tag')} onClick={() => onChange(chosen.filter((c) => c !== name))}>
              <X size={10} />
            </button>
          </span>
        ))}
      </div>
      <div className="tag-toggles">
        {available.map((tag) => (
          <button
            key={tag.id}
            type="button"
            className={`pill${has(tag.name) ? ' is-active' : ''}`}
            aria-pressed={has(tag.name)}
            onClick={() => onChange(has(tag.name) ? chosen.filter((c) => c.toLowerCase() !== tag.name.toLowerCase()) : [...chosen, tag.name])}
          >
            <span className="tag-dot" style={{ background: tag.color }} /> {tag.name}
          </button>
        ))}
      </div>
      <div className="menu-row">
        <input
          value={text}
          placeholder={t('notes', 'tags_placeholder', 'Add tags...')}
          aria-label={t('notes', 'tags_placeholder', 'Add tags...')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              add();
            }
          }}
        />
        <button type="button" className="icon-button" data-tooltip={t('notes', 'add_tag', 'Add tag')} aria-label={t('notes', 'add_tag', 'Add tag')} disabled={!text.trim()} onClick={add}>
          <Plus size={12} />
        </button>
      </div>
    </div>
  );
}
