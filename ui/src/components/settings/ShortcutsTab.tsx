// The Shortcuts tab.
export function ShortcutsTab() {
  return <div className="settings-tab" data-tab="shortcuts" />;
}
