import { invoke } from '../transport';
import { call, checked } from './checked';
import { openDialog } from '../window';
import type { AuthState } from '../types';

const DOCUMENT_FILTER = { name: 'Resume or context document', extensions: ['pdf', 'docx', 'jpg', 'jpeg', 'png', 'webp'] };

export const SIGN_IN_TO_SUMMARIZE = 'You need to be signed in to summarize this context.';

async function sessionToken(): Promise<string | null> {
  try {
    return (await invoke<AuthState>(...checked('get_auth_state'))).token ?? null;
  } catch {
    return null;
  }
}

// One document chosen in the system's file dialog; null when the user cancels.
async function pickDocument(): Promise<string | null> {
  const picked = await openDialog({ multiple: false, filters: [DOCUMENT_FILTER] });
  const filePath = Array.isArray(picked) ? picked[0] : picked;
  return filePath || null;
}

// A Word file is read locally and never needs the session; PDF and image files may need the service.
async function sendDocument<N extends 'upload_resume' | 'upload_context_attachment'>(command: N, filePath: string) {
  const token = filePath.toLowerCase().endsWith('.docx') ? null : await sessionToken();
  return call(command, { filePath, token });
}

// Picks one document and hands it to `command`; null when the user cancels.
async function pickAndSend<N extends 'upload_resume' | 'upload_context_attachment'>(command: N) {
  const filePath = await pickDocument();
  return filePath ? sendDocument(command, filePath) : null;
}

export const resumeApi = {
  pickAndUpload: () => pickAndSend('upload_resume'),
  pickAndUploadAttachment: () => pickAndSend('upload_context_attachment'),
  pickDocument,
  uploadResume: (filePath: string) => sendDocument('upload_resume', filePath),
  uploadAttachment: (filePath: string) => sendDocument('upload_context_attachment', filePath),
  getStatus: () => call('get_resume_status'),
  getContext: () => invoke<string | null>(...checked('get_resume_context')),
  getAskDocumentContext: (maxCharacters: number, includeResume = true) =>
    invoke<string>(...checked('get_ask_document_context', { maxCharacters, includeResume })),
  clear: () => invoke<null>(...checked('clear_resume')),
  getAttachments: () => call('get_context_attachments'),
  clearAttachment: (attachmentId: number) => invoke<null>(...checked('clear_context_attachment', { attachmentId })),
  summarizeContext: async (description: string) => {
    const token = (await invoke<AuthState>(...checked('get_auth_state'))).token;
    if (!token) throw new Error(SIGN_IN_TO_SUMMARIZE);
    return invoke<string | null>(...checked('summarize_listen_context', { token, description }));
  },
};
