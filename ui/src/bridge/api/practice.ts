import { invoke } from '../transport';
import { call, checked } from './checked';
import type { CompanyResearchRequest, PracticeReviewRequest, PracticeVoiceSession, PrepSheetRequest } from '../types';

export const practiceApi = {
  prepSheet: (request: PrepSheetRequest, token: string) => call('practice_prep_sheet', { request, token }),
  reviewPractice: (request: PracticeReviewRequest, token: string) => call('practice_review', { request, token }),
  // Signed out: an empty token, which the program answers with its own not-signed-in code.
  researchCompany: (request: CompanyResearchRequest, token: string | null) =>
    call('research_company', { request, token: token ?? '' }),
};

export const practiceVoiceApi = {
  start: (token: string | null, instructions: string) =>
    invoke<PracticeVoiceSession>(...checked('start_practice_voice', { token: token ?? '', instructions })),
  reportUsage: (reservationId: string, totalTokens: number) =>
    invoke<null>(...checked('report_practice_voice_usage', { reservationId, totalTokens })),
};
