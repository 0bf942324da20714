// The written preparation sheet: researched and written on open, shown in tabs, kept as a note.
import { useCallback, useEffect, useRef, useState } from 'react';
import { notesApi } from '../../bridge/api/notes';
import { practiceApi } from '../../bridge/api/practice';
import type { PrepSheet } from '../../bridge/commands';
import { useLocale } from '../../i18n';
import { logger } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import { PracticeTabs } from './PracticeTabs';
import { StepList, type Step } from './StepList';
import { noteTags, prepSheetHtml } from './practiceNotes';
import { researchCompany, sessionToken } from './practiceRequests';
import type { PrepInputs } from './practiceTypes';

interface Props {
  inputs: PrepInputs;
  onReady: (ready: boolean) => void;
  onBack: () => void;
  onPracticeNow: (companyBrief: string | null) => void;
}

type View = { phase: 'working'; researching: boolean } | { phase: 'error' } | { phase: 'ready'; sheet: PrepSheet };
type SaveState = 'idle' | 'saving' | 'saved' | 'failed';

export function PrepSheetView({ inputs, onReady, onBack, onPracticeNow }: Props) {
  const { t } = useLocale();
  const hasCompany = inputs.company !== '' || inputs.jobLink !== '';
  const [view, setView] = useState<View>({ phase: 'working', researching: hasCompany });
  const [researchFailed, setResearchFailed] = useState(false);
  const [companyBrief, setCompanyBrief] = useState<string | null>(null);
  const [tab, setTab] = useState('overview');
  const [save, setSave] = useState<SaveState>('idle');
  const run = useRef(0);

  const load = useCallback(async () => {
    const mine = ++run.current;
    const current = () => run.current === mine;
    setView({ phase: 'working', researching: hasCompany });
    setResearchFailed(false);
    setSave('idle');
    try {
      const token = await sessionToken();
      let brief: string | null = null;
      if (hasCompany) {
        try {
          brief = await researchCompany(token, inputs.company, inputs.target, inputs.jobLink);
        } catch (e) {
          logger.warn('Company research failed', { error: e });
          if (current()) setResearchFailed(true);
        }
        if (!current()) return;
        setCompanyBrief(brief);
        setView({ phase: 'working', researching: false });
      }
      const sheet = await practiceApi.prepSheet(
        {
          kind: inputs.kind,
          language: inputs.language,
          target: (inputs.target || inputs.company || inputs.jobLink).trim(),
          ...(inputs.context ? { context: inputs.context } : {}),
          ...(inputs.documents ? { documents: inputs.documents } : {}),
          ...(brief ? { companyBrief: brief } : {}),
        },
        token,
      );
      if (!current()) return;
      setView({ phase: 'ready', sheet });
      setTab('overview');
      onReady(true);
      trackEvent('practice.prep_generated', { ok: true, hasCompany: brief !== null });
    } catch (e) {
      if (!current()) return;
      logger.warn('Preparation sheet failed', { error: e });
      setResearchFailed((f) => f || hasCompany);
      setView({ phase: 'error' });
      trackEvent('practice.prep_generated', { ok: false });
    }
  }, [inputs, hasCompany, onReady]);

  useEffect(() => {
    void load();
    return () => {
      run.current += 1;
      onReady(false);
    };
  }, [load, onReady]);

  if (view.phase === 'working') {
    const steps: Step[] = [];
    if (inputs.documents) steps.push({ id: 'docs', label: t('training', 'practice_step_docs'), status: 'done' });
    if (hasCompany) {
      steps.push({
        id: 'company',
        label: t('training', researchFailed ? 'practice_research_failed' : 'practice_step_company'),
        status: view.researching ? 'running' : researchFailed ? 'warn' : 'done',
      });
    }
    steps.push({ id: 'writing', label: t('training', 'practice_prep_writing'), status: view.researching ? 'pending' : 'running' });
    return (
      <div className="practice-view" data-view="prep-working">
        <StepList title={t('training', 'practice_gathering')} steps={steps} />
        <div className="practice-actions">
          <button type="button" className="practice-button" onClick={onBack}>
            {t('training', 'practice_prep_back')}
          </button>
        </div>
      </div>
    );
  }

  if (view.phase === 'error') {
    return (
      <div className="practice-view" data-view="prep-error">
        <p className="practice-error-text" role="alert">
          {t('training', 'practice_prep_error')}
        </p>
        <div className="practice-actions">
          <button type="button" className="practice-button" onClick={onBack}>
            {t('training', 'practice_prep_back')}
          </button>
          <button type="button" className="practice-button practice-button-primary" onClick={() => void load()}>
            {t('training', 'practice_retry')}
          </button>
        </div>
      </div>
    );
  }

  const { sheet } = view;
  const labels = {
    overview: t('training', 'practice_prep_overview'),
    likely: t('training', 'practice_prep_likely'),
    ask: t('training', 'practice_prep_ask'),
    stories: t('training', 'practice_prep_stories'),
    watch: t('training', 'practice_prep_watch'),
  };
  const tabs = [{ id: 'overview', label: labels.overview }];
  if (sheet.likelyQuestions.length) tabs.push({ id: 'likely', label: `${labels.likely} (${sheet.likelyQuestions.length})` });
  if (sheet.questionsToAsk.length) tabs.push({ id: 'ask', label: `${labels.ask} (${sheet.questionsToAsk.length})` });
  if (sheet.stories.length) tabs.push({ id: 'stories', label: `${labels.stories} (${sheet.stories.length})` });

  const saveNote = async () => {
    setSave('saving');
    try {
      const title = `${t('training', 'practice_prep_title')} — ${inputs.target || inputs.company}`;
      await notesApi.createNote(title, prepSheetHtml(sheet, labels), noteTags('practice', 'prep', inputs.kind), 'manual', 'ready');
      setSave('saved');
      trackEvent('practice.prep_saved');
    } catch (e) {
      logger.warn('Saving the preparation sheet failed', { error: e });
      setSave('failed');
    }
  };

  return (
    <div className="practice-view" data-view="prep-ready">
      <h2 className="practice-view-title">{t('training', 'practice_prep_title')}</h2>
      <PracticeTabs tabs={tabs} selected={tab} onSelect={setTab} />
      {researchFailed && <p className="practice-note practice-note-warn">{t('training', 'practice_research_failed')}</p>}
      {save === 'failed' && (
        <p className="practice-error-text" role="alert">
          {t('training', 'save_error')}
        </p>
      )}
      <div className="practice-tab-panel" role="tabpanel" data-panel={tab}>
        {tab === 'overview' && (
          <>
            <p className="practice-paragraph">{sheet.overview}</p>
            {sheet.watchOuts.length > 0 && (
              <>
                <h3>{labels.watch}</h3>
                <ul>
                  {sheet.watchOuts.map((w, i) => (
                    <li key={i}>{w}</li>
                  ))}
                </ul>
              </>
            )}
          </>
        )}
        {(tab === 'likely' || tab === 'ask') && (
          <ul>
            {(tab === 'likely' ? sheet.likelyQuestions : sheet.questionsToAsk).map((q, i) => (
              <li key={i}>{q}</li>
            ))}
          </ul>
        )}
        {tab === 'stories' && (
          <ul className="practice-stories">
            {sheet.stories.map((s, i) => (
              <li key={i}>
                <strong>{s.title}</strong>
                <p>{s.pitch}</p>
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="practice-actions">
        <button type="button" className="practice-button" onClick={onBack}>
          {t('training', 'practice_prep_back')}
        </button>
        <button type="button" className="practice-button" disabled={save === 'saving' || save === 'saved'} onClick={() => void saveNote()}>
          {t('training', save === 'saved' ? 'saved' : 'save')}
        </button>
        <button type="button" className="practice-button practice-button-primary" onClick={() => onPracticeNow(companyBrief)}>
          {t('training', 'practice_prep_start')}
        </button>
      </div>
    </div>
  );
}
