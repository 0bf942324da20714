// The Questions side panel: every detected question of the session, newest first, with its status.
import type { ListenRequest } from '../../bridge/commands';
import { REQUEST_LIMIT } from './requests';
import type { Translate } from './useListenSession';

export function statusLabel(t: Translate, status: string): string {
  const labels: Record<string, string> = {
    available: 'To answer',
    queued: 'Waiting',
    generating: 'Generating answer',
    answered: 'Answered',
    incomplete: 'Incomplete answer',
  };
  const fallback = labels[status];
  return fallback === undefined ? status : t('listen', `request_${status}`, fallback);
}

export function ListenRequestsPanel({ t, requests, selectedId, onSelect }: { t: Translate; requests: ListenRequest[]; selectedId: string | null; onSelect: (id: string) => void }) {
  const newestFirst = [...requests].reverse();
  return (
    <aside className="listen-panel listen-requests no-drag" aria-label={t('listen', 'requests_title', 'Questions')}>
      <header className="listen-panel-header">
        <h2>
          {t('listen', 'requests_title', 'Questions')}
          {requests.length > 0 && <span className="listen-requests-count"> {requests.length}</span>}
        </h2>
        {requests.length > 0 && <p className="listen-panel-hint">{t('listen', 'requests_hint', 'Select a question to keep its answer in view.')}</p>}
      </header>
      <div className="listen-panel-body">
        {requests.length >= REQUEST_LIMIT && (
          <p role="status" className="listen-requests-limit">
            {t('listen', 'requests_limit', 'This session has reached 200 requests. Existing answers remain available; start a new session to recognize more.')}
          </p>
        )}
        {requests.length === 0 && <p className="listen-panel-empty">{t('listen', 'empty_requests_description', 'The questions you are asked will appear here.')}</p>}
        {newestFirst.map((r) => (
          <button key={r.id} type="button" className="listen-request" aria-pressed={r.id === selectedId} onClick={() => onSelect(r.id)}>
            <span className="listen-request-question">{r.question}</span>
            <span className={r.status === 'generating' ? 'listen-request-status is-generating' : 'listen-request-status'}>{statusLabel(t, r.status)}</span>
          </button>
        ))}
      </div>
    </aside>
  );
}
