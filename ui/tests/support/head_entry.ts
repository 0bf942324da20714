// The head avatar on its own, bundled for a page test: mount it with options and hear its outcome.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { HeadAvatar, type HeadFailure } from '../../src/components/practice/HeadAvatar';

let root: Root | null = null;
const host = () => {
  let el = document.getElementById('head-host');
  if (!el) {
    el = document.createElement('div');
    el.id = 'head-host';
    el.style.cssText = 'position:fixed;inset:0;width:1040px;height:700px;color:var(--probe-ink, #111)';
    document.body.appendChild(el);
  }
  return el;
};

(window as unknown as { VrixHead: unknown }).VrixHead = {
  mount(options: { modelUrl?: string; allowSoftwareRenderer?: boolean; state?: string; level?: number }) {
    return new Promise<string>((resolve) => {
      root?.unmount();
      root = createRoot(host());
      root.render(createElement(HeadAvatar, { ...options, onReady: () => resolve('ready'), onFail: (reason: HeadFailure) => resolve(reason) }));
    });
  },
  unmount() {
    root?.unmount();
    root = null;
  },
};
