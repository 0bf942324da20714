// The analytics set-up and product events of the pages, bundled on their own for a page test.
import { loadPosthog, setUpAnalytics } from '../../src/lib/analytics';
import { trackEvent } from '../../src/lib/telemetry';

(window as unknown as { VrixAnalytics: unknown }).VrixAnalytics = {
  setUp: (key: string, host: string) => setUpAnalytics({ key, host }, loadPosthog),
  trackEvent,
};
