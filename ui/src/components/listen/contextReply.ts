// The guided context chat's protocol: its system prompt, and the lenient reading of a reply, which
// is either plain text or one JSON object {message, status, choices, context}.
import type { ListenMode } from './modes';

export interface ContextReply {
  message: string;
  status: 'needs_input' | 'ready';
  choices: string[];
  context?: string;
}

export const MAX_ATTACHED_MATERIAL = 8_000;

const INSTRUCTIONS = [
  "You help the user prepare the context that Vrix's Listen mode will use during a live conversation.",
  "Understand the user's situation without over-questioning: ask only for information that is missing.",
  'When a question can be answered with common options, offer 2 to 4 short choices.',
  'When enough context is available, return the status "ready" with a concise summary of the context.',
  'When the user shares a URL, keep it in the context, and never claim to have read its contents unless they were provided.',
  'Never ask again for information or a source that is already present in the conversation or in the attached documents.',
  'After each meaningful description, ask one focused follow-up only for a genuine ambiguity, contradiction or missing detail that could affect the Listen session; otherwise acknowledge and continue, without a generic "anything else?" question.',
  "The user's description always takes priority over the optional sources.",
  'A normal reply without choices or final context is plain text.',
  'Use JSON only to present choices or to signal that the context is ready, in exactly this shape: {"message":"string","status":"needs_input"|"ready","choices":["string"],"context":"string"}.',
  'The "context" field is required only with the status "ready"; it then holds a clear, human-readable summary of everything collected for the session, and "message" is a short conclusion shown after it, such as "This context is ready to use in Listen."',
  'Keep messages concise and practical.',
].join('\n');

const MODE_PARAGRAPHS: Record<ListenMode, string> = {
  interview:
    'The user is preparing a job interview. A job posting, the role, the company and the expected skills can improve the context: ask only about the most useful missing item. A résumé or LinkedIn profile is optional: offer a clear "Not now" choice, and never turn the sources into a mandatory checklist.',
  meeting:
    'The user is preparing a work meeting with several people. Ask only about the most useful missing item among their role, the topics they are responsible for, their objective, or key facts and figures they may be asked about. Never ask for a job posting.',
  free:
    'This is the general Listen mode. Focus on the current activity, the people involved, the goal, the terminology and the help wanted. Do not ask for a job posting, résumé or LinkedIn profile unless the user says it is an interview or those sources are clearly relevant.',
};

const ATTACHED =
  'The user has already attached a résumé and/or a context document. The files were received and their extracted text follows as source material. Confirm receipt when asked, and never ask for the same files again.';

// The system prompt; the attached material (documents' extracted text) is cut to its first 8,000
// characters.
export function buildContextSetupPrompt(mode: ListenMode, material: string | null): string {
  const prompt = `${INSTRUCTIONS}\n${MODE_PARAGRAPHS[mode]}`;
  const text = (material ?? '').trim();
  if (text === '') return prompt;
  const cut = Array.from(text).slice(0, MAX_ATTACHED_MATERIAL).join('');
  return `${prompt}\n${ATTACHED}\nATTACHED DOCUMENT CONTENT:\n${cut}`;
}

function fromJson(value: unknown): ContextReply | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.message !== 'string') return null;
  const reply: ContextReply = {
    message: v.message,
    status: v.status === 'ready' ? 'ready' : 'needs_input',
    choices: Array.isArray(v.choices) ? v.choices.filter((c): c is string => typeof c === 'string') : [],
  };
  if (typeof v.context === 'string') reply.context = v.context;
  return reply;
}

// Reads a reply: a JSON object (fenced or surrounded by prose) or, when lenient, plain text as a
// message that needs input. A JSON object without a text message is no reply.
export function parseContextReply(text: string, lenient = true): ContextReply | null {
  let body = text.trim();
  body = body.replace(/^```(?:json)?\s*/i, '').replace(/\s*```$/, '');
  body = body.replaceAll('\\_', '_');
  const first = body.indexOf('{');
  const last = body.lastIndexOf('}');
  const candidate = first >= 0 && last > first ? body.slice(first, last + 1) : body;
  let parsed: unknown;
  try {
    parsed = JSON.parse(candidate);
  } catch {
    const plain = body.trim();
    return lenient && plain !== '' && !plain.startsWith('{') ? { message: plain, status: 'needs_input', choices: [] } : null;
  }
  return fromJson(parsed);
}

// What a reply looks like while it streams: a JSON-looking reply is shown only through its message
// once it reads, else nothing while it streams and the raw text once done.
export function streamedReplyText(text: string, busy: boolean): string {
  const start = text.trimStart();
  if (!start.startsWith('{') && !start.startsWith('```')) return text;
  const strict = parseContextReply(text, false);
  if (strict) return strict.message;
  return busy ? '' : text;
}
