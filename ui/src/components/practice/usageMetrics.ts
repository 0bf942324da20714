// Token usage of a spoken session and what it is estimated to cost.
export interface PracticeUsageMetrics {
  responses: number;
  totalTokens: number;
  inputText: number;
  inputAudio: number;
  cachedText: number;
  cachedAudio: number;
  outputText: number;
  outputAudio: number;
}

export const emptyUsage = (): PracticeUsageMetrics => ({
  responses: 0,
  totalTokens: 0,
  inputText: 0,
  inputAudio: 0,
  cachedText: 0,
  cachedAudio: 0,
  outputText: 0,
  outputAudio: 0,
});

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const known = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

interface Usage {
  total_tokens?: unknown;
  input_token_details?: { text_tokens?: unknown; audio_tokens?: unknown; cached_tokens?: unknown; cached_tokens_details?: { text_tokens?: unknown; audio_tokens?: unknown } };
  output_token_details?: { text_tokens?: unknown; audio_tokens?: unknown };
}

export function addUsage(metrics: PracticeUsageMetrics, usage: unknown): PracticeUsageMetrics {
  const u = (usage && typeof usage === 'object' ? usage : {}) as Usage;
  const input = u.input_token_details ?? {};
  const inputText = count(input.text_tokens);
  const inputAudio = count(input.audio_tokens);
  const details = input.cached_tokens_details;
  let cachedText: number;
  let cachedAudio: number;
  if (details && (known(details.text_tokens) || known(details.audio_tokens))) {
    cachedText = count(details.text_tokens);
    cachedAudio = count(details.audio_tokens);
  } else {
    const cached = count(input.cached_tokens);
    cachedAudio = Math.min(cached, inputAudio);
    cachedText = cached - cachedAudio;
  }
  if (known(input.text_tokens)) cachedText = Math.min(cachedText, inputText);
  if (known(input.audio_tokens)) cachedAudio = Math.min(cachedAudio, inputAudio);
  const output = u.output_token_details ?? {};
  return {
    responses: metrics.responses + 1,
    totalTokens: metrics.totalTokens + count(u.total_tokens),
    inputText: metrics.inputText + inputText,
    inputAudio: metrics.inputAudio + inputAudio,
    cachedText: metrics.cachedText + cachedText,
    cachedAudio: metrics.cachedAudio + cachedAudio,
    outputText: metrics.outputText + count(output.text_tokens),
    outputAudio: metrics.outputAudio + count(output.audio_tokens),
  };
}

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

export function usageReport(metrics: PracticeUsageMetrics, durationMs: number) {
  const minutes = durationMs / 60_000;
  const transcribe = minutes * 0.017;
  const usd =
    (Math.max(0, metrics.inputText - metrics.cachedText) * 0.6 +
      metrics.cachedText * 0.06 +
      metrics.outputText * 2.4 +
      Math.max(0, metrics.inputAudio - metrics.cachedAudio) * 10 +
      metrics.cachedAudio * 0.3 +
      metrics.outputAudio * 20) /
      1_000_000 +
    transcribe;
  return {
    durationSec: Math.round(durationMs / 1000),
    responses: metrics.responses,
    usageTotal: metrics.totalTokens,
    inputTxt: metrics.inputText,
    inputAudio: metrics.inputAudio,
    cachedTxt: metrics.cachedText,
    cachedAudio: metrics.cachedAudio,
    outputTxt: metrics.outputText,
    outputAudio: metrics.outputAudio,
    estimatedUsd: round4(usd),
    estimatedTranscribeUsd: round4(transcribe),
  };
}
