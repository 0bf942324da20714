// One row of suggestion pills above the prompt: scrolls sideways, never wraps; a changed list
// animates its buttons in one after another.
export function SuggestionsBar({ suggestions, onSuggestionClick, variant = 'secondary' }: { suggestions: readonly string[]; onSuggestionClick?: (text: string) => void; variant?: string }) {
  if (suggestions.length === 0) return null;
  // The list itself is the key, so a new list starts its animation again.
  const key = suggestions.join('\u0000');
  return (
    <div className="suggestions-bar" key={key}>
      {suggestions.map((s, i) => (
        <button key={`${i}-${s}`} type="button" className={`suggestion-pill variant-${variant}`} style={{ animationDelay: `${i * 0.12}s` }} onClick={() => onSuggestionClick?.(s)}>
          {s}
        </button>
      ))}
    </div>
  );
}
