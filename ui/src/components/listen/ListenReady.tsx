// The Ready screen: what the user is doing (the mode), and the Start button.
import type { Translate } from './useListenSession';
import { LISTEN_MODES, type ListenMode } from './modes';
import { INTERVIEW_HINT, MODE_DESCRIPTIONS } from './status';

const MODE_LABELS: Record<ListenMode, string> = { interview: 'Interview', meeting: 'Meeting', free: 'My voice' };

export function modeLabel(t: Translate, mode: ListenMode): string {
  return t('listen', `capture_mode_${mode}`, MODE_LABELS[mode]);
}

export function modeShortLabel(t: Translate, mode: ListenMode): string {
  return t('listen', `mode_short_${mode}`, MODE_LABELS[mode]);
}

export function ListenModePicker({ t, mode, onSelect, disabled }: { t: Translate; mode: ListenMode; onSelect: (m: ListenMode) => void; disabled?: boolean }) {
  const description = MODE_DESCRIPTIONS[mode];
  return (
    <div className="listen-mode-picker">
      <div className="listen-mode-pills" role="group">
        {LISTEN_MODES.map((m) => (
          <button key={m} type="button" className="listen-pill" aria-pressed={m === mode} disabled={disabled} onClick={() => onSelect(m)}>
            {modeLabel(t, m)}
          </button>
        ))}
      </div>
      <p className="listen-mode-description">{t('listen', description.key, description.fallback)}</p>
      {mode === 'interview' && <p className="listen-hint">{t('listen', INTERVIEW_HINT.key, INTERVIEW_HINT.fallback)}</p>}
    </div>
  );
}

export function StartButton({ t, isStarting, onStart, large, blocked = false }: { t: Translate; isStarting: boolean; onStart: () => void; large?: boolean; blocked?: boolean }) {
  return (
    <button
      type="button"
      className={large ? 'listen-start listen-start-large' : 'listen-start'}
      data-tooltip={t('listen', 'start_tooltip', 'Start recording')}
      disabled={isStarting || blocked}
      aria-busy={isStarting}
      onClick={onStart}
    >
      {isStarting && <span className="listen-spinner" aria-hidden="true" />}
      {t('listen', 'start_listen', 'Start')}
    </button>
  );
}

export interface ListenReadyProps {
  t: Translate;
  mode: ListenMode;
  onSelectMode: (m: ListenMode) => void;
  isStarting: boolean;
  onStart: () => void;
  // The spoken-language choice is loading or saving.
  startBlocked?: boolean;
  contextSummary: string | null;
  onOpenContext: () => void;
}

export function ListenReady({ t, mode, onSelectMode, isStarting, onStart, startBlocked, contextSummary, onOpenContext }: ListenReadyProps) {
  return (
    <section className="listen-ready">
      <h1 className="listen-ready-title">{t('listen', 'ready_question', 'What are you doing?')}</h1>
      <ListenModePicker t={t} mode={mode} onSelect={onSelectMode} disabled={isStarting} />
      <StartButton t={t} isStarting={isStarting} onStart={onStart} large blocked={startBlocked} />
      <button type="button" className="listen-context-link no-drag" onClick={onOpenContext}>
        {contextSummary !== null ? `${contextSummary} · ${t('listen', 'step_context_edit', 'Edit')}` : t('listen', 'ready_add_context', 'Add my CV or context')}
      </button>
    </section>
  );
}
