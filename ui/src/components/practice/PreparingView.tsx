// What the window shows while the company is researched and the session connects.
import { useLocale } from '../../i18n';
import { StepList, type Step } from './StepList';
import type { PracticeKind } from './practiceTypes';

interface Props {
  kind: PracticeKind;
  hasDocuments: boolean;
  hasCompany: boolean;
  researching: boolean;
  researchFailed: boolean;
  connecting: boolean;
}

export function PreparingView({ kind, hasDocuments, hasCompany, researching, researchFailed, connecting }: Props) {
  const { t } = useLocale();
  const meeting = kind === 'meeting';
  const steps: Step[] = [];
  if (hasDocuments) steps.push({ id: 'docs', label: t('training', meeting ? 'practice_step_meeting_docs' : 'practice_step_docs'), status: 'done' });
  if (hasCompany) {
    steps.push({
      id: 'company',
      label: t('training', researchFailed ? 'practice_research_failed' : 'practice_step_company'),
      status: researching ? 'running' : researchFailed ? 'warn' : 'done',
    });
  }
  steps.push({
    id: 'prepare',
    label: t('training', meeting ? 'practice_step_prepare_meeting' : 'practice_step_prepare'),
    status: connecting && !researching ? 'running' : 'pending',
  });
  return (
    <div className="practice-view" data-view="preparing">
      <StepList title={t('training', 'practice_gathering')} steps={steps} />
    </div>
  );
}
