// The native requests of the Practice window that several views share.
import { authApi } from '../../bridge/api/auth';
import { practiceApi } from '../../bridge/api/practice';
import type { CompanyResearchRequest } from '../../bridge/types';
import { trackEvent } from '../../lib/telemetry';

export class NotSignedIn extends Error {
  constructor() {
    super('practice_not_authenticated');
  }
}

export async function sessionToken(): Promise<string> {
  const state = await authApi.getAuthState();
  if (!state?.token) throw new NotSignedIn();
  return state.token;
}

// Absent members are left out: the command wants at least a company or a link.
export function researchRequest(company: string, role: string, url: string): CompanyResearchRequest {
  const request: CompanyResearchRequest = {};
  if (company) request.company = company;
  if (role) request.role = role;
  if (url) request.url = url;
  return request;
}

export async function researchCompany(token: string, company: string, role: string, url: string): Promise<string> {
  try {
    const result = await practiceApi.researchCompany(researchRequest(company, role, url), token);
    trackEvent('practice.research_done', { ok: true });
    return result.contextText;
  } catch (e) {
    trackEvent('practice.research_done', { ok: false });
    throw e;
  }
}
