// The Ask model selector: "Fast" (the everyday model) or "Deep" (the second provider's deeper model),
// stored as the settings value askModelChoice and announced on the window so that every selector of
// the page shows the same mode.
import { useEffect, useState } from 'react';
import { useLocale } from '../../../i18n';
import { trackEvent } from '../../../lib/telemetry';
import { settingsStore, type ModelChoice } from '../../../stores/settings';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { ASK_MODEL_EVENT, DEFAULT_TEXT_MODEL, effectiveChoice, isModelChoice, providerOf, selectedModels, storedChoice } from './askModel';

const MODES: { choice: ModelChoice; label: [string, string]; hint: [string, string] }[] = [
  { choice: 'gpt', label: ['ask_mode_fast', 'Fast'], hint: ['ask_mode_fast_hint', 'Everyday questions'] },
  { choice: 'claude-advanced', label: ['ask_mode_deep', 'Deep'], hint: ['ask_mode_deep_hint', 'Code and hard questions'] },
];

const announce = (choice: ModelChoice) => window.dispatchEvent(new CustomEvent(ASK_MODEL_EVENT, { detail: { choice } }));

export function AskModelSelector({ disabled = false }: { context?: 'ask'; disabled?: boolean }) {
  const { t } = useLocale();
  const [shown, setShown] = useState<ModelChoice>(() => storedChoice(settingsStore.getState().askModelChoice));
  const [open, setOpen] = useState(false);
  useEscapeLayer(() => setOpen(false), open);

  useEffect(() => {
    const store = settingsStore.getState();
    // An old stored choice is rewritten to the mode it is now shown as.
    const effective = effectiveChoice(store.askModelChoice);
    if (effective !== storedChoice(store.askModelChoice)) {
      store.setAskModelChoice(effective);
      announce(effective);
    }
    setShown(effective);
    store.setSelectedModel('text', DEFAULT_TEXT_MODEL);
    selectedModels().text = DEFAULT_TEXT_MODEL;
    const onChanged = (e: Event) => {
      const choice = (e as CustomEvent<{ choice?: unknown }>).detail?.choice;
      if (isModelChoice(choice)) setShown(choice);
    };
    window.addEventListener(ASK_MODEL_EVENT, onChanged);
    return () => window.removeEventListener(ASK_MODEL_EVENT, onChanged);
  }, []);

  const choose = (value: unknown) => {
    setOpen(false);
    if (!isModelChoice(value)) return;
    setShown(value);
    settingsStore.getState().setAskModelChoice(value);
    trackEvent('settings.model_changed', { surface: 'text', provider: providerOf(value), model: value });
    announce(value);
  };

  const current = MODES.find((m) => m.choice === effectiveChoice(shown)) ?? MODES[0]!;
  const label = t('settings', ...current.label);
  return (
    <span className="ask-model-selector">
      <button type="button" className="ask-model-button" data-tooltip={label} aria-haspopup="menu" aria-expanded={open} disabled={disabled} onClick={() => setOpen((o) => !o)}>
        <span className="ask-model-mark" aria-hidden="true">✦</span>
        {label}
      </button>
      {open && !disabled && (
        <div className="ask-model-menu" role="menu">
          {MODES.map((m) => (
            <button key={m.choice} type="button" role="menuitemradio" aria-checked={m.choice === current.choice} onClick={() => choose(m.choice)}>
              <span className="ask-model-label">{t('settings', ...m.label)}</span>
              <span className="ask-model-hint">{t('settings', ...m.hint)}</span>
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
