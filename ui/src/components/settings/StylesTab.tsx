// The Styles tab.
export function StylesTab() {
  return <div className="settings-tab" data-tab="styles" />;
}
