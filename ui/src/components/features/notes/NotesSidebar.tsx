// The window's sidebar: views, folders (drop targets for dragged notes) and the tags in use.
import { Archive, FileText, Folder as FolderIcon, Mic, MoreHorizontal, Plus, Star, Tag, User } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import type { Folder } from '../../../bridge/commands';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { sidebarTags } from './noteList';
import type { Translate, SidebarSelection } from './types';
import type { NotesData } from './useNotesData';
import { usePopover } from './usePopover';
import { logFailure } from '../../../lib/logger';

const VIEWS: [Exclude<SidebarSelection, null>, string, string, typeof FileText][] = [
  ['all', 'sidebar_all_notes', 'All notes', FileText],
  ['auto', 'tab_automatic', 'From Listen', Mic],
  ['manual', 'tab_manual', 'My notes', User],
  ['favorites', 'sidebar_favorites', 'Favorites', Star],
  ['archived', 'sidebar_archived', 'Archived', Archive],
];

function NameInput({ initial, placeholder, onCommit, onCancel }: { initial: string; placeholder?: string; onCommit: (name: string) => void; onCancel: () => void }) {
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  // Escape here cancels the field, not the window.
  useEscapeLayer(() => {
    done.current = true;
    onCancel();
  });
  const commit = () => {
    if (done.current) return;
    done.current = true;
    onCommit(value);
  };
  return (
    <input
      className="sidebar-input"
      autoFocus
      value={value}
      placeholder={placeholder}
      aria-label={placeholder}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
      }}
      onBlur={commit}
    />
  );
}

function FolderRow({ t, folder, active, data, onSelect }: { t: Translate; folder: Folder; active: boolean; data: NotesData; onSelect: () => void }) {
  const [over, setOver] = useState(0);
  const [renaming, setRenaming] = useState(false);
  const menu = usePopover();
  if (renaming)
    return (
      <NameInput
        initial={folder.name}
        onCancel={() => setRenaming(false)}
        onCommit={(name) => {
          setRenaming(false);
          if (name.trim() && name.trim() !== folder.name) void data.renameFolder(folder.id, name).catch(logFailure('❌ folder not renamed'));
        }}
      />
    );
  return (
    <div
      className={`sidebar-row${active ? ' is-active' : ''}${over > 0 ? ' is-drop-target' : ''}`}
      data-folder-id={folder.id}
      onDragEnter={(e) => {
        e.preventDefault();
        setOver((n) => n + 1);
      }}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = 'move';
      }}
      onDragLeave={() => setOver((n) => Math.max(0, n - 1))}
      onDrop={(e) => {
        e.preventDefault();
        setOver(0);
        const id = e.dataTransfer.getData('text/plain');
        if (id) void data.moveNoteToFolder(id, folder.id).catch(logFailure('❌ note not moved'));
      }}
    >
      <button type="button" className="sidebar-item" onClick={onSelect} aria-current={active}>
        <FolderIcon size={14} /> <span>{folder.name}</span>
      </button>
      <div className="note-menu" ref={menu.ref}>
        <button type="button" className="icon-button" data-tooltip={t('notes', 'more_actions', 'More actions')} aria-label={t('notes', 'more_actions', 'More actions')} onClick={() => menu.setOpen(!menu.open)}>
          <MoreHorizontal size={14} />
        </button>
        {menu.open && (
          <div className="menu-popover" role="menu">
            <button type="button" role="menuitem" onClick={() => (menu.setOpen(false), setRenaming(true))}>
              {t('notes', 'rename_folder', 'Rename')}
            </button>
            <button type="button" role="menuitem" className="danger" onClick={() => (menu.setOpen(false), void data.deleteFolder(folder.id).catch(logFailure('❌ folder not deleted')))}>
              {t('notes', 'delete_folder', 'Delete')}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

export function NotesSidebar({ t, data, selection, onSelect }: { t: Translate; data: NotesData; selection: SidebarSelection; onSelect: (s: SidebarSelection) => void }) {
  const [adding, setAdding] = useState(false);
  const tags = useMemo(() => sidebarTags(data.notes, data.tags), [data.notes, data.tags]);
  const { filters, setFilters } = data;
  return (
    <nav className="notes-sidebar" aria-label={t('windows', 'notes_title', 'Notes')}>
      <div className="sidebar-section">
        {VIEWS.map(([view, key, fallback, Icon]) => (
          <button
            key={view}
            type="button"
            className={`sidebar-item${selection === view && !filters.folderId ? ' is-active' : ''}`}
            aria-current={selection === view && !filters.folderId}
            data-tooltip={view === 'auto' ? t('notes', 'from_listen_hint', 'Notes generated after each Listen session') : undefined}
            onClick={() => {
              if (filters.folderId) setFilters((f) => ({ ...f, folderId: null }));
              onSelect(view);
            }}
          >
            <Icon size={14} /> <span>{t('notes', key, fallback)}</span>
          </button>
        ))}
      </div>
      <div className="sidebar-section">
        <div className="sidebar-heading">
          <span>{t('notes', 'sidebar_folders', 'Folders')}</span>
          <button type="button" className="icon-button" data-tooltip={t('notes', 'new_folder', 'New folder')} aria-label={t('notes', 'new_folder', 'New folder')} onClick={() => setAdding(true)}>
            <Plus size={13} />
          </button>
        </div>
        {adding && (
          <NameInput
            initial=""
            placeholder={t('notes', 'new_folder_placeholder', 'Folder name...')}
            onCancel={() => setAdding(false)}
            onCommit={(name) => {
              setAdding(false);
              if (name.trim()) void data.createFolder(name).catch(logFailure('❌ folder not created'));
            }}
          />
        )}
        {data.folders.map((folder) => (
          <FolderRow
            key={folder.id}
            t={t}
            folder={folder}
            data={data}
            active={filters.folderId === folder.id}
            onSelect={() => {
              onSelect(null);
              setFilters((f) => ({ ...f, folderId: folder.id }));
            }}
          />
        ))}
      </div>
      <div className="sidebar-section">
        <div className="sidebar-heading">
          <span>{t('notes', 'sidebar_tags', 'Tags')}</span>
        </div>
        {tags.length === 0 && <div className="sidebar-empty">{t('notes', 'no_tags', 'No tags yet')}</div>}
        {tags.map((tag) => (
          <button
            key={tag.id}
            type="button"
            className={`sidebar-item${filters.tag?.toLowerCase() === tag.name.toLowerCase() ? ' is-active' : ''}`}
            onClick={() => setFilters((f) => ({ ...f, tag: f.tag === tag.name ? null : tag.name }))}
          >
            <span className="tag-dot" style={{ background: tag.color }} />
            <Tag size={12} /> <span className="sidebar-tag-name">{tag.name}</span>
            <span className="sidebar-count">{tag.count}</span>
          </button>
        ))}
      </div>
    </nav>
  );
}
