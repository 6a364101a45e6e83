// The announcement of a bulk folder change: what changed, then each setting that chain monitors
// do not have and so skipped.

import type { FolderUpdateDTO } from '../../bridge/clients/monitoring';

type Translate = (key: string, args?: Record<string, unknown>) => string;

const SKIPPABLE = ['slowMs', 'certificateDays', 'shapeAlert'];

export function folderUpdateLines(update: FolderUpdateDTO, t: Translate): string[] {
  const lines = [update.changed > 0 ? t('monitoring.folder-update.changed', { count: update.changed }) : t('monitoring.folder-update.unchanged')];
  for (const field of update.fields) {
    if (!SKIPPABLE.includes(field.field) || field.skipped <= 0) continue;
    lines.push(t('monitoring.folder-update.skipped', { setting: t(`monitoring.folder-editor.setting.${field.field}`), count: field.skipped }));
  }
  return lines;
}
