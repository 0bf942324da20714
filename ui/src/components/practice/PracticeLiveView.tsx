// The live session: the counterpart's words as a subtitle, the previous question to answer again,
// the user's own words as they are heard, and the status with pause and finish.
import { useEffect, useState } from 'react';
import { useLocale } from '../../i18n';
import { ResearchBanner } from './ResearchBanner';
import { formatElapsed } from './practiceClock';
import type { PracticeBrief } from './practiceTypes';
import type { PracticeVoice } from './usePracticeVoice';

export function captionTail(text: string): string {
  if (text.length <= 150) return text;
  const tail = text.slice(-150);
  const space = tail.indexOf(' ');
  return `…${space >= 0 ? tail.slice(space + 1) : tail}`;
}

export function SubtitleBubble({ text, turn }: { text: string; turn: number }) {
  if (!text) return null;
  return (
    <div key={turn} className="practice-subtitle-bubble" data-testid="practice-subtitle">
      {text}
    </div>
  );
}

export function PreviousQuestionPanel({ question, onReask }: { question: string; onReask: (q: string) => void }) {
  const { t } = useLocale();
  const [open, setOpen] = useState(false);
  return (
    <div className="practice-previous">
      <button type="button" className="practice-link-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {t('training', 'practice_previous')}
      </button>
      {open && (
        <div className="practice-card practice-previous-panel">
          <p>{question}</p>
          <button
            type="button"
            className="practice-button"
            onClick={() => {
              onReask(question);
              setOpen(false);
            }}
          >
            {t('training', 'practice_reask')}
          </button>
        </div>
      )}
    </div>
  );
}

export function UserCaption({ text, shown }: { text: string; shown: boolean }) {
  if (!shown || !text) return null;
  return <p className="practice-user-caption">{captionTail(text)}</p>;
}

export function StatusPill({ session }: { session: PracticeVoice }) {
  const { t } = useLocale();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!session.userLive) return undefined;
    const timer = window.setInterval(() => setNow(Date.now()), 500);
    return () => window.clearInterval(timer);
  }, [session.userLive]);
  const listening = session.state === 'live' && !session.paused && session.phase === 'listening';
  const status = session.paused
    ? t('training', 'practice_paused')
    : session.state === 'reconnecting'
      ? t('training', 'practice_reconnecting')
      : session.phase === 'connecting'
        ? t('training', 'practice_connecting')
        : session.phase === 'speaking'
          ? t('training', 'practice_speaking')
          : session.phase === 'thinking'
            ? t('training', 'working')
            : t('training', 'practice_listening');
  const answerMs = session.userLive && session.userSince !== null ? Math.max(0, now - session.userSince) : 0;
  return (
    <div className="practice-status-pill" data-phase={session.phase}>
      <span
        className={`practice-mic-dot${listening ? ' practice-mic-dot-on' : ''}`}
        style={listening ? { transform: `scale(${1 + session.micLevel * 1.2})` } : undefined}
      />
      <span data-testid="practice-status">{status}</span>
      {answerMs >= 20_000 && <span className="practice-answer-clock">{formatElapsed(answerMs)}</span>}
      <span className="practice-divider" />
      <button type="button" className="practice-link-button" onClick={session.togglePause}>
        {t('training', session.paused ? 'practice_resume' : 'practice_pause')}
      </button>
      <button type="button" className="practice-button practice-button-primary" onClick={() => session.stop()}>
        {t('training', 'finish')}
      </button>
    </div>
  );
}

interface Props {
  session: PracticeVoice;
  brief: PracticeBrief;
  researchFailed: boolean;
}

export function PracticeLiveView({ session, researchFailed }: Props) {
  const turns = session.transcript.filter((e) => e.role === 'assistant').length;
  return (
    <div className="practice-live" data-view="live">
      <div className="practice-live-top">
        {researchFailed && <ResearchBanner />}
        <SubtitleBubble text={session.subtitle} turn={turns} />
        {session.previousQuestion && <PreviousQuestionPanel question={session.previousQuestion} onReask={session.reask} />}
      </div>
      <div className="practice-live-bottom">
        <UserCaption text={session.userText} shown={session.userLive || session.phase === 'thinking'} />
        <StatusPill session={session} />
      </div>
    </div>
  );
}
