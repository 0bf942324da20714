// The steps of a preparation in progress, each with its state.
import { AlertTriangle, Check, Circle, Loader2 } from 'lucide-react';

export type StepStatus = 'done' | 'running' | 'warn' | 'pending';

export interface Step {
  id: string;
  label: string;
  status: StepStatus;
}

const ICONS = {
  done: <Check size={16} aria-hidden />,
  running: <Loader2 size={16} className="practice-spin" aria-hidden />,
  warn: <AlertTriangle size={16} aria-hidden />,
  pending: <Circle size={16} aria-hidden />,
};

export function StepList({ title, steps }: { title: string; steps: readonly Step[] }) {
  return (
    <div className="practice-card practice-steps-card">
      <p className="practice-gathering">{title}</p>
      <ul className="practice-steps">
        {steps.map((s) => (
          <li key={s.id} className={`practice-step practice-step-${s.status}`} data-step={s.id} data-status={s.status}>
            {ICONS[s.status]}
            <span>{s.label}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
