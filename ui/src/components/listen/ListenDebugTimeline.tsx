// The debug timing popover (fixed English texts: a tool for whoever tunes the detection).
import { useState } from 'react';
import type { QuestionTimeline } from '../../bridge/commands';

const ms = (v: number | null) => (v === null || v === undefined ? '—' : `${v}ms`);

function outcome(row: QuestionTimeline): { text: string; failed: boolean } | null {
  if (row.detectionDiscardedReason) return { text: `discarded: ${row.detectionDiscardedReason}`, failed: false };
  if (row.detectionFailedReason) return { text: `failed: ${row.detectionFailedReason === 'auth' ? 'auth rejected' : 'no decision / timeout'}`, failed: true };
  if (row.detectionReady !== null && row.detectionReady !== undefined) return { text: row.detectionReady ? 'ready' : 'not ready', failed: false };
  return null;
}

export function ListenDebugTimeline({ rows }: { rows: readonly QuestionTimeline[] }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="listen-debug no-drag">
      <button type="button" className="listen-debug-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        debug
      </button>
      {open && (
        <div className="listen-popover listen-timeline" role="dialog" aria-label="Listen timing (debug)">
          <h2>Listen timing (debug)</h2>
          <p className="listen-muted">
            Times start at the last transcript fragment observed before each analysis, including partial text. They do not measure speech end or screen
            rendering. Queued locally does not mean the server received the request.
          </p>
          {rows.length === 0 ? (
            <p>No question evaluated yet this session.</p>
          ) : (
            <ol reversed>
              {rows
                .map((row, i) => ({ row, n: i + 1 }))
                .reverse()
                .map(({ row, n }) => {
                  const o = outcome(row);
                  return (
                    <li key={row.cycleId} className={o?.failed ? 'listen-timeline-row failed' : 'listen-timeline-row'}>
                      <span>#{n}</span>
                      {row.transcriptWasFinal === false && (
                        <span className="listen-badge" data-tooltip="This cycle evaluated still-partial transcript text, no final transcript yet.">
                          partial text
                        </span>
                      )}
                      {o && <span className={o.failed ? 'failed' : undefined}>{o.text}</span>}
                      {row.question && <p className="listen-timeline-question">{row.question}</p>}
                      <dl>
                        <dt>detection started</dt>
                        <dd>{ms(row.detectionStartedMs)}</dd>
                        <dt>detection result</dt>
                        <dd>{ms(row.detectionResultMs)}</dd>
                        <dt>response queued locally</dt>
                        <dd>{ms(row.responseRequestedMs)}</dd>
                        <dt>first fragment</dt>
                        <dd>{ms(row.firstFragmentMs)}</dd>
                        <dt>answer done</dt>
                        <dd>{ms(row.answerDoneMs)}</dd>
                        <dt>response state</dt>
                        <dd>{row.responseStatus ?? '—'}</dd>
                      </dl>
                    </li>
                  );
                })}
            </ol>
          )}
        </div>
      )}
    </div>
  );
}
