// The rules of the set-up form: which fields a kind and situation show, what the form derives from
// them, when it may go on, the own-questions list and the duration's rounding.
import { SITUATION_TEXT, type MeetingSituation, type PracticeBrief, type PracticeKind, type PrepInputs } from './practiceTypes';

export interface SetupFields {
  kind: PracticeKind;
  situation: MeetingSituation;
  counterpart: string;
  objective: string;
  company: string;
  link: string;
  role: string;
  details: string;
}

export interface FieldVisibility {
  meeting: boolean;
  company: boolean;
  role: boolean;
}

export const DURATION_PRESETS = [10, 20, 30] as const;
export const MAX_DURATION = 45;

export function fieldVisibility(kind: PracticeKind, situation: MeetingSituation): FieldVisibility {
  const meeting = kind === 'meeting';
  return { meeting, company: !meeting || situation === 'demo', role: !meeting };
}

export function durationPreset(kind: PracticeKind): number {
  return kind === 'meeting' ? 10 : 20;
}

// A typed custom duration: rounded and held to 1..45, 20 when it is not a number.
export function normaliseDuration(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  if (!Number.isFinite(n)) return 20;
  return Math.min(MAX_DURATION, Math.max(1, Math.round(n)));
}

// Leaving the custom field keeps a preset value, anything else goes back to 20.
export function presetAfterCustom(value: number): number {
  return (DURATION_PRESETS as readonly number[]).includes(value) ? value : 20;
}

const LIST_MARKER = /^\s*(?:[-*•]|\d+[.)])\s*/;

export function parseOwnQuestions(text: string): string[] {
  return text
    .split(/\r?\n|\r/)
    .map((line) => line.replace(LIST_MARKER, '').trim())
    .filter((line) => line !== '')
    .map((line) => line.slice(0, 300))
    .slice(0, 10);
}

// Only a web address goes to the company research: anything else could make the service fetch
// what the user never meant (a file, another scheme).
export function isWebLink(link: string): boolean {
  const text = link.trim();
  if (text === '') return true;
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
  } catch {
    return false;
  }
}

export interface DerivedSetup {
  company: string;
  link: string;
  target: string;
}

export function derive(fields: SetupFields): DerivedSetup {
  const visible = fieldVisibility(fields.kind, fields.situation);
  return {
    company: visible.company ? fields.company.trim() : '',
    link: visible.company ? fields.link.trim() : '',
    target: fields.kind === 'meeting' ? fields.objective.trim() : fields.role.trim(),
  };
}

export function canGoOn(fields: SetupFields): boolean {
  const d = derive(fields);
  if (!isWebLink(d.link)) return false;
  return fields.kind === 'meeting' ? d.target !== '' : d.target !== '' || d.company !== '' || d.link !== '';
}

export function researchKey(d: DerivedSetup): string {
  return [d.company, d.link, d.target].join('|');
}

const joinLines = (parts: (string | null | undefined)[]) => parts.filter((p): p is string => Boolean(p && p.trim() !== '')).join('\n');

export function prepInputs(fields: SetupFields, language: string, listenDescription: string, documents: string | null): PrepInputs {
  const d = derive(fields);
  const meetingLine =
    fields.kind === 'meeting'
      ? `Meeting: ${SITUATION_TEXT[fields.situation].scene}. Other side: ${fields.counterpart.trim() || SITUATION_TEXT[fields.situation].counterpart}.`
      : '';
  const context = joinLines([meetingLine, listenDescription, fields.details.trim()]);
  return { kind: fields.kind, language, target: d.target, company: d.company, jobLink: d.link, context: context || null, documents };
}

export interface BriefChoices {
  depth: 1 | 2 | 3;
  durationMinutes: number;
  language: string;
  ownQuestions: string;
}

export function buildBrief(
  fields: SetupFields,
  choices: BriefChoices,
  listenDescription: string,
  documents: string | null,
  companyBrief: string | null,
): PracticeBrief {
  const d = derive(fields);
  const brief: PracticeBrief = {
    kind: fields.kind,
    target: d.target || d.company || d.link,
    depth: choices.depth,
    durationMinutes: choices.durationMinutes,
    context: joinLines([listenDescription, fields.details.trim()]),
    documents,
    companyBrief,
    language: choices.language,
    ownQuestions: parseOwnQuestions(choices.ownQuestions),
  };
  if (fields.kind === 'meeting') brief.meeting = { situation: fields.situation, counterpart: fields.counterpart.trim() };
  return brief;
}
