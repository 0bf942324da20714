// The addresses behind "Report bug" and "Send feedback": the issue tracker's new-issue page with a
// prepared template, and a mail to the support address. Both come from build settings (README); an
// empty setting hides its button. Every member of the query is URI-encoded.

const BUG_TEMPLATE = [
  '## Describe the bug',
  '',
  '## Steps to reproduce',
  '1.',
  '2.',
  '3.',
  '',
  '## Expected behavior',
  '',
  '## Actual behavior',
  '',
  '## Environment',
  '- App version:',
  '- OS:',
  '- Plan:',
  '',
  '## Logs / screenshots',
  '',
  '## Additional context',
  '',
].join('\n');

const FEEDBACK_TEMPLATE = [
  'Hi Vrix team,',
  '',
  'I wanted to share feedback about the app:',
  '',
  'What I liked:',
  '',
  'What could be improved:',
  '',
  'My idea / suggestion:',
  '',
  'App version:',
  'OS:',
  'Plan:',
  '',
  'Thanks,',
].join('\n');

const query = (members: [string, string][]) => members.map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join('&');

export function bugReportUrl(newIssuePage: string | undefined = import.meta.env.VITE_VRIX_ISSUES_URL): string | null {
  const page = newIssuePage?.trim();
  if (!page) return null;
  const joiner = page.includes('?') ? '&' : '?';
  return `${page}${joiner}${query([
    ['title', '[Bug] '],
    ['labels', 'bug'],
    ['body', BUG_TEMPLATE],
  ])}`;
}

export function feedbackUrl(address: string | undefined = import.meta.env.VITE_VRIX_SUPPORT_EMAIL): string | null {
  const to = address?.trim();
  if (!to) return null;
  return `mailto:${encodeURIComponent(to).replace(/%40/g, '@')}?${query([
    ['subject', '[Vrix] Feedback'],
    ['body', FEEDBACK_TEMPLATE],
  ])}`;
}

export function websiteUrl(site: string | undefined = import.meta.env.VITE_VRIX_WEBSITE_URL): string | null {
  const url = site?.trim();
  return url ? url : null;
}
