// Report tones as the kit's status colours and tag tones.

export const TONE_COLOUR: Record<string, string> = {
  ok: 'var(--ruvel-status-success)',
  warn: 'var(--ruvel-status-warning)',
  bad: 'var(--ruvel-status-danger)',
  neutral: 'var(--ruvel-status-info)',
};

export const toneColour = (tone: string) => TONE_COLOUR[tone] ?? 'var(--ruvel-border-strong)';

/** Text in a tone; muted and unknown tones read as secondary text, which keeps its contrast. */
export const toneText = (tone: string) => TONE_COLOUR[tone] ?? 'var(--ruvel-text-secondary)';

export const TAG_TONE: Record<string, 'success' | 'warning' | 'danger'> = { ok: 'success', warn: 'warning', bad: 'danger' };

export const NOTICE_TONE: Record<string, 'success' | 'warning' | 'danger'> = { ok: 'success', warn: 'warning', bad: 'danger' };
