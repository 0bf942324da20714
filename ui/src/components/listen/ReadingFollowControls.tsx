// The voice-following button and its notes under a full, finished answer.
import type { ReadingFollow } from './useReadingFollow';
import type { Translate } from './useListenSession';

export interface ReadingFollowControlsProps {
  t: Translate;
  follow: ReadingFollow;
  language: string | null;
  eligible: boolean;
  // The answer is answered, complete and shown in full while listening: a language that could not be
  // identified is worth a note.
  languageNoteDue: boolean;
  languageComputed: boolean;
}

export function ReadingFollowControls({ t, follow, language, eligible, languageNoteDue, languageComputed }: ReadingFollowControlsProps) {
  const hint = t('listen', 'reading_follow_language_hint', 'Follows the language of this answer. Your microphone only follows the text.');
  const showButton = follow.available && language !== null;
  return (
    <div className="reading-follow-controls">
      {showButton && (
        <button
          type="button"
          className="reading-follow-button no-drag"
          data-tooltip={hint}
          disabled={!eligible && !follow.running}
          aria-pressed={follow.status === 'active'}
          onClick={() => (follow.running ? follow.stop() : follow.start())}
        >
          {follow.status === 'starting'
            ? t('listen', 'reading_follow_starting', 'Starting microphone…')
            : follow.status === 'active'
              ? t('listen', 'reading_follow_stop', 'Stop voice following')
              : `${t('listen', 'reading_follow_start', 'Follow my voice')} · ${language.toUpperCase()}`}
        </button>
      )}
      {showButton && follow.running && <p className="reading-follow-note">{hint}</p>}
      {languageNoteDue && languageComputed && language === null && (
        <p className="reading-follow-note">
          {t('listen', 'reading_follow_language_unavailable', 'Voice following supports English and French when the language can be identified from this answer.')}
        </p>
      )}
      {follow.status === 'error' && (
        <p className="reading-follow-note is-error" role="status">
          {t('listen', 'reading_follow_error', 'Voice following is unavailable. Your answer remains visible.')}
        </p>
      )}
    </div>
  );
}
