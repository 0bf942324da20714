// How answers are written: style, vocabulary and length, read from the stored context when the
// window opens; each press shows the value at once and stores that one member (a failed write is
// not reported and the shown value stays).
import { useEffect, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import type { ListenContext } from '../../bridge/types';
import type { Translate } from './useListenSession';

type Member = 'responseStyle' | 'vocabularyLevel' | 'responseLength';

const GROUPS: { member: Member; label: [string, string]; values: [string, string][]; start: string }[] = [
  { member: 'responseStyle', label: ['context.response_style_label', 'Response style'], values: [['auto', 'Automatic'], ['natural', 'Natural'], ['structured', 'Structured']], start: 'auto' },
  { member: 'vocabularyLevel', label: ['context.vocabulary_level_label', 'Vocabulary level'], values: [['simple', 'Simple'], ['intermediate', 'Intermediate'], ['advanced', 'Advanced']], start: 'intermediate' },
  { member: 'responseLength', label: ['context.response_length_label', 'Response length'], values: [['short', 'Short'], ['balanced', 'Balanced'], ['long', 'Long']], start: 'balanced' },
];

const KEY_OF: Record<Member, string> = { responseStyle: 'response_style', vocabularyLevel: 'vocabulary_level', responseLength: 'response_length' };

export function ListenResponsePreferences({ t }: { t: Translate }) {
  const [values, setValues] = useState<Record<Member, string>>({ responseStyle: 'auto', vocabularyLevel: 'intermediate', responseLength: 'balanced' });
  useEffect(() => {
    let gone = false;
    realtimeApi.getListenContext().then(
      (context: ListenContext | null) => {
        if (gone || !context) return;
        setValues((v) => {
          const next = { ...v };
          for (const g of GROUPS) {
            const stored = context[g.member];
            if (typeof stored === 'string' && g.values.some(([value]) => value === stored)) next[g.member] = stored;
          }
          return next;
        });
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);
  const choose = (member: Member, value: string) => {
    setValues((v) => ({ ...v, [member]: value }));
    realtimeApi.updateListenContext({ [member]: value }).catch((e) => console.error('❌ update_listen_context failed', e));
  };
  return (
    <div className="listen-preferences">
      {GROUPS.map((g) => (
        <div key={g.member} className="listen-preference-group" role="group" aria-label={t('listen', g.label[0], g.label[1])}>
          <span className="listen-preference-label">{t('listen', g.label[0], g.label[1])}</span>
          <div className="listen-mode-pills">
            {g.values.map(([value, fallback]) => (
              <button key={value} type="button" className="listen-pill" aria-pressed={values[g.member] === value} onClick={() => choose(g.member, value)}>
                {t('listen', `context.${KEY_OF[g.member]}_${value}`, fallback)}
              </button>
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
