// Search, filter, clear, sort and view controls of the list.
import { ArrowDown, ArrowUp, Filter, LayoutGrid, List, Plus, Search, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { hasActiveFilters, type NoteFilters } from '../noteList';
import type { NoteTag } from '../tagStore';
import type { Translate, ViewMode } from '../types';
import { usePopover } from '../usePopover';

export const FOCUS_SEARCH_EVENT = 'notes:focus-search';

interface Props {
  t: Translate;
  filters: NoteFilters;
  setFilters: Dispatch<SetStateAction<NoteFilters>>;
  tags: NoteTag[];
  onCreateTag: (name: string) => void;
  onDeleteTag: (tag: NoteTag) => void;
  viewMode: ViewMode;
  onViewMode: (mode: ViewMode) => void;
}

export function SearchPill({ t, q, onChange, openSignal }: { t: Translate; q: string; onChange: (q: string) => void; openSignal: number }) {
  const [open, setOpen] = useState(q !== '');
  const input = useRef<HTMLInputElement>(null);
  const seen = useRef(openSignal);
  useEffect(() => {
    if (openSignal === seen.current) return;
    seen.current = openSignal;
    setOpen(true);
  }, [openSignal]);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open, openSignal]);
  useEffect(() => {
    if (q === '' && document.activeElement !== input.current) setOpen(false);
  }, [q]);
  return (
    <div className={`search-pill${open ? ' open' : ''}`}>
      <button type="button" className="pill" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        <Search size={14} /> {!open && t('notes', 'search_button', 'Search')}
      </button>
      {open && (
        <input
          ref={input}
          type="search"
          className="search-input"
          placeholder={t('notes', 'search_placeholder', 'Search in notes...')}
          aria-label={t('notes', 'search_placeholder', 'Search in notes...')}
          value={q}
          onChange={(e) => onChange(e.target.value)}
          onBlur={(e) => {
            if (e.target.value === '') setOpen(false);
          }}
        />
      )}
    </div>
  );
}

const STATUSES: [NoteFilters['status'], string, string][] = [
  ['all', 'all_statuses', 'All statuses'],
  ['ready', 'status_ready', 'Ready'],
  ['generating', 'status_generating', 'Generating'],
  ['error', 'status_error', 'Error'],
];

export function FilterMenu({ t, filters, setFilters, tags, onCreateTag, onDeleteTag }: Omit<Props, 'viewMode' | 'onViewMode'>) {
  const { open, setOpen, ref } = usePopover();
  const [newTag, setNewTag] = useState('');
  const active = [filters.q !== '', filters.tag !== null, filters.status !== 'all'].filter(Boolean).length;
  const statusLabel = STATUSES.find(([s]) => s === filters.status);
  const label =
    active > 1
      ? t('notes', 'filters_active', '{count} filters').replace('{count}', String(active))
      : (filters.tag ?? (filters.status !== 'all' && statusLabel ? t('notes', statusLabel[1], statusLabel[2]) : t('notes', 'filter_button', 'Filter')));
  const add = () => {
    if (!newTag.trim()) return;
    onCreateTag(newTag);
    setNewTag('');
  };
  return (
    <div className="filter-menu" ref={ref}>
      <button type="button" className={`pill${filters.tag || filters.status !== 'all' ? ' is-active' : ''}`} aria-expanded={open} aria-haspopup="menu" onClick={() => setOpen(!open)}>
        <Filter size={14} /> {label}
      </button>
      {open && (
        <div className="menu-popover wide" role="menu">
          <div className="menu-heading">{t('notes', 'status_filter', 'Status')}</div>
          {STATUSES.map(([status, key, fallback]) => (
            <button key={status} type="button" role="menuitemradio" aria-checked={filters.status === status} onClick={() => setFilters((f) => ({ ...f, status }))}>
              {t('notes', key, fallback)}
            </button>
          ))}
          <div className="menu-separator" />
          {tags.length === 0 && <div className="menu-empty">{t('notes', 'no_tags', 'No tags yet')}</div>}
          {tags.map((tag) => (
            <div key={tag.id} className="menu-row">
              <button type="button" role="menuitemcheckbox" aria-checked={filters.tag === tag.name} onClick={() => setFilters((f) => ({ ...f, tag: f.tag === tag.name ? null : tag.name }))}>
                <span className="tag-dot" style={{ background: tag.color }} /> {tag.name}
              </button>
              <button
                type="button"
                className="icon-button"
                data-tooltip={t('notes', 'delete_tag', 'Delete tag')}
                aria-label={t('notes', 'delete_tag', 'Delete tag')}
                onClick={() => {
                  if (filters.tag === tag.name) setFilters((f) => ({ ...f, tag: null }));
                  onDeleteTag(tag);
                }}
              >
                <Trash2 size={12} />
              </button>
            </div>
          ))}
          <div className="menu-row">
            <input
              value={newTag}
              placeholder={t('notes', 'new_tag_placeholder', 'New tag...')}
              aria-label={t('notes', 'new_tag_placeholder', 'New tag...')}
              onChange={(e) => setNewTag(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') add();
              }}
            />
            <button type="button" className="icon-button" data-tooltip={t('notes', 'add_tag', 'Add tag')} aria-label={t('notes', 'add_tag', 'Add tag')} disabled={!newTag.trim()} onClick={add}>
              <Plus size={12} />
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

const SORTS: [NoteFilters['sortBy'], string, string][] = [
  ['date', 'sort_by_date', 'Date'],
  ['title', 'sort_by_title', 'Title'],
  ['modified', 'sort_by_modified', 'Modified'],
];

export function SortMenu({ t, filters, setFilters }: Pick<Props, 't' | 'filters' | 'setFilters'>) {
  const { open, setOpen, ref } = usePopover();
  const Arrow = filters.order === 'asc' ? ArrowUp : ArrowDown;
  return (
    <div className="sort-menu" ref={ref}>
      <button type="button" className="pill" aria-expanded={open} aria-haspopup="menu" onClick={() => setOpen(!open)}>
        {t('notes', 'sort_button', 'Sort')} <Arrow size={12} />
      </button>
      {open && (
        <div className="menu-popover" role="menu">
          {SORTS.map(([sortBy, key, fallback]) => (
            <button key={sortBy} type="button" role="menuitemradio" aria-checked={filters.sortBy === sortBy} onClick={() => setFilters((f) => ({ ...f, sortBy }))}>
              {t('notes', key, fallback)}
            </button>
          ))}
          <div className="menu-separator" />
          <button type="button" role="menuitem" onClick={() => setFilters((f) => ({ ...f, order: f.order === 'asc' ? 'desc' : 'asc' }))}>
            {filters.order === 'asc' ? t('notes', 'order_asc', 'Ascending') : t('notes', 'order_desc', 'Descending')}
          </button>
        </div>
      )}
    </div>
  );
}

export function ViewSwitch({ t, viewMode, onViewMode }: Pick<Props, 't' | 'viewMode' | 'onViewMode'>) {
  return (
    <div className="view-switch" role="group">
      <button type="button" className={`icon-button${viewMode === 'tiles' ? ' is-active' : ''}`} data-tooltip={t('notes', 'view_tiles', 'Tiles')} aria-label={t('notes', 'view_tiles', 'Tiles')} aria-pressed={viewMode === 'tiles'} onClick={() => onViewMode('tiles')}>
        <List size={14} />
      </button>
      <button type="button" className={`icon-button${viewMode === 'cards' ? ' is-active' : ''}`} data-tooltip={t('notes', 'view_cards', 'Cards')} aria-label={t('notes', 'view_cards', 'Cards')} aria-pressed={viewMode === 'cards'} onClick={() => onViewMode('cards')}>
        <LayoutGrid size={14} />
      </button>
    </div>
  );
}

export function FiltersBar(props: Props) {
  const { t, filters, setFilters } = props;
  const [openSignal, setOpenSignal] = useState(0);
  const [searchKey, setSearchKey] = useState(0);
  useEffect(() => {
    const onFocus = () => setOpenSignal((n) => n + 1);
    window.addEventListener(FOCUS_SEARCH_EVENT, onFocus);
    return () => window.removeEventListener(FOCUS_SEARCH_EVENT, onFocus);
  }, []);
  return (
    <div className="notes-filters">
      <SearchPill key={searchKey} t={t} q={filters.q} onChange={(q) => setFilters((f) => ({ ...f, q }))} openSignal={openSignal} />
      <FilterMenu {...props} />
      {hasActiveFilters(filters) && (
        <button
          type="button"
          className="pill"
          onClick={() => {
            setFilters((f) => ({ ...f, q: '', tag: null, status: 'all' }));
            setSearchKey((k) => k + 1);
          }}
        >
          <X size={12} /> {t('notes', 'clear_filters', 'Clear')}
        </button>
      )}
      <span className="notes-filters-spacer" />
      <SortMenu t={t} filters={filters} setFilters={setFilters} />
      <ViewSwitch t={t} viewMode={props.viewMode} onViewMode={props.onViewMode} />
    </div>
  );
}
