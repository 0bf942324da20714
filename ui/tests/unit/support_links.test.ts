// The exact addresses of "Report bug" and "Send feedback".
import { describe, expect, it } from 'vitest';
import { bugReportUrl, feedbackUrl, websiteUrl } from '../../src/components/settings/supportLinks';

describe('support links', () => {
  it('the bug report opens the new-issue page with the title, label and template, every member encoded', () => {
    expect(bugReportUrl('https://tracker.example/vrix/issues/new')).toBe(
      'https://tracker.example/vrix/issues/new?title=%5BBug%5D%20&labels=bug&body=' +
        '%23%23%20Describe%20the%20bug%0A%0A%23%23%20Steps%20to%20reproduce%0A1.%0A2.%0A3.%0A%0A' +
        '%23%23%20Expected%20behavior%0A%0A%23%23%20Actual%20behavior%0A%0A%23%23%20Environment%0A' +
        '-%20App%20version%3A%0A-%20OS%3A%0A-%20Plan%3A%0A%0A%23%23%20Logs%20%2F%20screenshots%0A%0A' +
        '%23%23%20Additional%20context%0A',
    );
    // A page address that already has a query keeps it.
    expect(bugReportUrl('https://tracker.example/new?template=bug')).toMatch(/^https:\/\/tracker\.example\/new\?template=bug&title=/);
  });

  it('the feedback mail has the subject and the template', () => {
    expect(feedbackUrl('support@vrix.example')).toBe(
      'mailto:support@vrix.example?subject=%5BVrix%5D%20Feedback&body=' +
        'Hi%20Vrix%20team%2C%0A%0AI%20wanted%20to%20share%20feedback%20about%20the%20app%3A%0A%0A' +
        'What%20I%20liked%3A%0A%0AWhat%20could%20be%20improved%3A%0A%0AMy%20idea%20%2F%20suggestion%3A%0A%0A' +
        'App%20version%3A%0AOS%3A%0APlan%3A%0A%0AThanks%2C',
    );
  });

  it('an empty build setting hides the link', () => {
    expect(bugReportUrl('')).toBeNull();
    expect(feedbackUrl('  ')).toBeNull();
    expect(websiteUrl(undefined)).toBeNull();
    // A crafted address cannot add members of its own to the mail.
    expect(feedbackUrl('a@b.example?bcc=x@y.example')).toMatch(/^mailto:a@b\.example%3Fbcc%3Dx@y\.example\?subject=/);
  });
});
