// The Practice window: the set-up form, the preparation sheet, the spoken session, its review and
// the progress over time, one view at a time (loaded on first use).
import { X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { realtimeApi } from '../../../bridge/api/realtime';
import { resumeApi } from '../../../bridge/api/resume';
import { windowApi } from '../../../bridge/api/window';
import { useSubscriptions } from '../../../bridge/use_subscriptions';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useLocale } from '../../../i18n';
import { logger } from '../../../lib/logger';
import { trackEvent } from '../../../lib/telemetry';
import { useSettingsStore } from '../../../stores/settings';
import { Avatar, type AvatarMode } from '../../practice/Avatar';
import { PracticeLiveView } from '../../practice/PracticeLiveView';
import { PracticeProgressView } from '../../practice/PracticeProgressView';
import { PracticeReviewView } from '../../practice/PracticeReviewView';
import { PreparingView } from '../../practice/PreparingView';
import { PrepSheetView } from '../../practice/PrepSheetView';
import { SetupStep1 } from '../../practice/SetupStep1';
import { SetupStep2, type SessionSettings } from '../../practice/SetupStep2';
import { storeHeadphones, storedHeadphones } from '../../practice/MicDevicePicker';
import { formatElapsed } from '../../practice/practiceClock';
import { loadHistory, previousEntry } from '../../practice/practiceHistory';
import { researchCompany, sessionToken } from '../../practice/practiceRequests';
import { PRACTICE_LANGUAGES, type PracticeBrief, type PracticeKind, type PrepInputs } from '../../practice/practiceTypes';
import { buildBrief, derive, durationPreset, prepInputs, researchKey, type SetupFields } from '../../practice/setupForm';
import { useMicDevices } from '../../practice/useMicDevices';
import { usePracticeVoice } from '../../practice/usePracticeVoice';
import '../../practice/practice.css';

const INITIAL_FIELDS: SetupFields = { kind: 'interview', situation: 'tech', counterpart: '', objective: '', company: '', link: '', role: '', details: '' };

function startLanguage(chosen: string): string {
  return (PRACTICE_LANGUAGES as readonly string[]).includes(chosen) ? chosen : 'en';
}

// Where typing goes, Space is a character, not the pause.
function isTypingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return Boolean(el?.closest?.('input, textarea, select, button, summary, details, [contenteditable="true"]'));
}

export default function PracticeWindow() {
  const { t } = useLocale();
  const appLanguage = useSettingsStore((s) => s.appLanguage);
  const session = usePracticeVoice();
  const mic = useMicDevices();
  const add = useSubscriptions();

  const [fields, setFields] = useState<SetupFields>(INITIAL_FIELDS);
  const [settings, setSettings] = useState<SessionSettings>(() => ({ depth: 2, ownQuestions: '', durationMinutes: 20, language: startLanguage(appLanguage) }));
  const [step, setStep] = useState<1 | 2>(1);
  const [progressOpen, setProgressOpen] = useState(false);
  const [history, setHistory] = useState(loadHistory);
  const [prep, setPrep] = useState<PrepInputs | null>(null);
  const [sheetReady, setSheetReady] = useState(false);
  const [researching, setResearching] = useState(false);
  const [researchFailed, setResearchFailed] = useState(false);
  const [brief, setBrief] = useState<PracticeBrief | null>(null);
  const [headphones, setHeadphones] = useState(storedHeadphones);
  const [visible, setVisible] = useState(true);
  const [listenDescription, setListenDescription] = useState('');
  const [documents, setDocuments] = useState<{ interview: string; meeting: string }>({ interview: '', meeting: '' });
  const [now, setNow] = useState(() => Date.now());
  // Research texts by key; a failed research is not kept, so it is tried again.
  const research = useRef(new Map<string, string | null>());
  // Raised by every start and close: a result that comes back after it changed is dropped.
  const requests = useRef(0);
  const closeSheet = useCallback(() => {
    setPrep(null);
    setSheetReady(false);
  }, []);

  const setKind = useCallback((kind: PracticeKind) => {
    setFields((f) => ({ ...f, kind }));
    setSettings((s) => ({ ...s, durationMinutes: durationPreset(kind) }));
  }, []);

  useEffect(() => {
    let gone = false;
    Promise.all([realtimeApi.getListenContext(), resumeApi.getAskDocumentContext(12_000, true), resumeApi.getAskDocumentContext(12_000, false)])
      .then(([context, interview, meeting]) => {
        if (gone) return;
        setListenDescription((context?.description ?? '').slice(0, 4000));
        if (context?.mode === 'meeting') setKind('meeting');
        else setKind('interview');
        setDocuments({ interview: interview ?? '', meeting: meeting ?? '' });
      })
      .catch((e: unknown) => logger.debug('Practice context not available', { error: e }));
    add(
      windowApi.onWindowVisibilityChanged((v) => {
        if (v?.window === 'practice' && typeof v.visible === 'boolean') setVisible(v.visible);
      }),
    );
    return () => {
      gone = true;
    };
  }, [add, setKind]);

  const live = session.state === 'live' || session.state === 'reconnecting';
  // Hidden with a session running (the bar's toggle, a sign-out): the session ends as the user's.
  useEffect(() => {
    if (!visible && (live || session.state === 'connecting')) session.stop('user');
  }, [visible, live, session]);
  useEffect(() => {
    if (!live) return undefined;
    const timer = window.setInterval(() => setNow(Date.now()), 500);
    return () => window.clearInterval(timer);
  }, [live]);

  const close = useCallback(() => {
    requests.current += 1;
    setResearching(false);
    closeSheet();
    setStep(1);
    setProgressOpen(false);
    session.reset();
    windowApi.closePracticeWindow().catch((e: unknown) => logger.error('❌ close_practice_window failed', { error: e }));
  }, [session, closeSheet]);
  useEscapeLayer(close);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== ' ' || !live || isTypingTarget(e.target)) return;
      e.preventDefault();
      session.togglePause();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [live, session]);

  const docsFor = (kind: PracticeKind) => (kind === 'meeting' ? documents.meeting : documents.interview) || null;

  const startSession = useCallback(
    async (focusQuestion?: string) => {
      const mine = ++requests.current;
      setResearchFailed(false);
      let next: PracticeBrief;
      if (focusQuestion !== undefined && brief) {
        next = { ...brief, focusQuestion, durationMinutes: 5 };
      } else {
        const derived = derive(fields);
        const key = researchKey(derived);
        if ((derived.company || derived.link) && !research.current.get(key)) {
          setResearching(true);
          try {
            const token = await sessionToken();
            research.current.set(key, await researchCompany(token, derived.company, derived.target, derived.link));
          } catch (e) {
            logger.warn('Company research failed', { error: e });
            if (requests.current === mine) setResearchFailed(true);
          }
          if (requests.current !== mine) return;
          setResearching(false);
        }
        next = buildBrief(fields, settings, listenDescription, docsFor(fields.kind), research.current.get(key) ?? null);
      }
      trackEvent('practice.session_started', {
        kind: next.kind,
        situation: next.meeting?.situation ?? null,
        depth: next.depth,
        durationMin: next.durationMinutes,
        language: next.language,
        hasCompany: next.companyBrief !== null,
        isRetry: next.focusQuestion !== undefined,
        hasOwnQuestions: next.ownQuestions.length > 0,
        headphones,
      });
      setBrief(next);
      session.start(next, { headphones, micDeviceId: mic.chosen || null });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [brief, fields, settings, listenDescription, documents, headphones, mic.chosen, session],
  );

  const onPrepReady = useCallback((ready: boolean) => setSheetReady(ready), []);
  const restart = useCallback(() => {
    session.reset();
    setBrief(null);
    setStep(1);
  }, [session]);

  const elapsed = live && session.startedAt !== null ? Math.max(0, now - session.startedAt) : 0;
  const planned = brief ? brief.durationMinutes * 60_000 : 0;
  const share = planned ? Math.min(1, elapsed / planned) : 0;
  const derived = derive(fields);

  const preparing = researching || session.state === 'connecting';
  const reviewShown = !preparing && !live && session.state === 'ended' && brief !== null;
  const sheetShown = !preparing && !live && !reviewShown && prep !== null && sheetReady;
  // The counterpart sits behind the whole window: centred and awake during the session, centred and
  // faded behind the review or a finished sheet, resting to the left of the set-up otherwise.
  const avatarMode = (session.paused || session.state !== 'live' ? 'idle' : session.phase === 'connecting' ? 'thinking' : session.phase) as AvatarMode;
  const avatar = (
    <Avatar mode={avatarMode} levelRef={session.levelRef} anchor={live || reviewShown || sheetShown ? 0.5 : 0.2} dim={reviewShown || sheetShown} active={visible} />
  );

  let body;
  if (preparing) {
    body = (
      <PreparingView
        kind={fields.kind}
        hasDocuments={Boolean(docsFor(fields.kind))}
        hasCompany={Boolean(derived.company || derived.link)}
        researching={researching}
        researchFailed={researchFailed}
        connecting={session.state === 'connecting'}
      />
    );
  } else if (live && brief) {
    body = <PracticeLiveView session={session} brief={brief} researchFailed={researchFailed} />;
  } else if (session.state === 'ended' && brief) {
    body = <PracticeReviewView key={session.startedAt ?? 0} brief={brief} transcript={session.transcript} onRestart={restart} onRetryQuestion={(q) => void startSession(q)} />;
  } else if (prep) {
    body = (
      <PrepSheetView
        inputs={prep}
        onReady={onPrepReady}
        onBack={closeSheet}
        onPracticeNow={(text) => {
          research.current.set(researchKey(derived), text);
          closeSheet();
          setStep(2);
          void mic.refresh();
        }}
      />
    );
  } else if (progressOpen) {
    body = (
      <div className="practice-view" data-view="progress-panel">
        <h2 className="practice-view-title">{t('training', 'practice_tab_progress')}</h2>
        <PracticeProgressView history={history} previous={previousEntry(history)} comparison={null} onClear={() => setHistory([])} />
        <div className="practice-actions">
          <button type="button" className="practice-button" onClick={() => setProgressOpen(false)}>
            {t('training', 'back')}
          </button>
        </div>
      </div>
    );
  } else if (step === 1) {
    body = (
      <SetupStep1
        fields={fields}
        onChange={(change) => setFields((f) => ({ ...f, ...change }))}
        onKind={setKind}
        meetingDocuments={documents.meeting !== ''}
        onContinue={() => {
          setStep(2);
          void mic.refresh();
        }}
        onPrepare={() => setPrep(prepInputs(fields, settings.language, listenDescription, docsFor(fields.kind)))}
        onProgress={() => {
          setHistory(loadHistory());
          setProgressOpen(true);
        }}
      />
    );
  } else {
    body = (
      <SetupStep2
        settings={settings}
        onChange={(change) => setSettings((s) => ({ ...s, ...change }))}
        devices={mic.devices}
        micDevice={mic.chosen}
        onMicDevice={mic.choose}
        headphones={headphones}
        onHeadphones={(on) => {
          setHeadphones(on);
          storeHeadphones(on);
        }}
        failure={session.state === 'error' ? session.failure ?? 'practice_error' : null}
        onStart={() => void startSession()}
        onBack={() => setStep(1)}
      />
    );
  }

  const subtitle = [derived.company, fields.kind === 'interview' ? derived.target : ''].filter(Boolean).join(' · ');
  return (
    <div className="practice-root" data-screen="practice">
      <div className="practice-frame">
        {avatar}
        <header className="practice-header">
          <div className="practice-title">
            <h1>{t('training', 'title')}</h1>
            {live && subtitle && <span className="practice-subtitle">{subtitle}</span>}
          </div>
          {live && (
            <div className="practice-timer" data-testid="practice-timer">
              {t('training', 'question')} {Math.max(1, session.questionNumber)} · {formatElapsed(elapsed)}
              {brief ? ` / ${brief.durationMinutes}:00` : ''}
            </div>
          )}
          <button type="button" className="practice-close" aria-label={t('training', 'practice_close')} data-tooltip={t('training', 'practice_close')} onClick={close}>
            <X size={16} aria-hidden />
          </button>
        </header>
        {live && (
          <div className="practice-progressbar" aria-hidden>
            <div className={`practice-progressbar-fill${share >= 0.85 ? ' practice-progressbar-late' : ''}`} style={{ width: `${share * 100}%` }} />
          </div>
        )}
        <main className="practice-body">{body}</main>
      </div>
    </div>
  );
}
