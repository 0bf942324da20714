import { invoke } from '../transport';
import type {
  CompanyResearchRequest,
  CompanyResearchResult,
  PracticeReview,
  PracticeReviewRequest,
  PracticeVoiceSession,
  PrepSheet,
  PrepSheetRequest,
} from '../types';

export const practiceApi = {
  prepSheet: (request: PrepSheetRequest, token: string | null) => invoke<PrepSheet>('practice_prep_sheet', { request, token }),
  reviewPractice: (request: PracticeReviewRequest, token: string | null) =>
    invoke<PracticeReview>('practice_review', { request, token }),
  researchCompany: (request: CompanyResearchRequest, token: string | null) =>
    invoke<CompanyResearchResult>('research_company', { request, token }),
};

export const practiceVoiceApi = {
  start: (token: string | null, instructions: string) => invoke<PracticeVoiceSession>('start_practice_voice', { token, instructions }),
  reportUsage: (reservationId: string, totalTokens: number) =>
    invoke<null>('report_practice_voice_usage', { reservationId, totalTokens }),
};
