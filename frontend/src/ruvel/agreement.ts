// The licence agreement's plain text as blocks: blank lines separate them; a block whose lines
// all begin "- " is a list, "## " a section heading, "# " the title, anything else a paragraph.

export type AgreementBlock =
  | { kind: 'title' | 'heading' | 'paragraph'; text: string }
  | { kind: 'list'; items: string[] };

export function agreementBlocks(text: string): AgreementBlock[] {
  const blocks: AgreementBlock[] = [];
  for (const chunk of text.replace(/\r\n?/g, '\n').split(/\n\s*\n/)) {
    const lines = chunk.split('\n').map((line) => line.trim()).filter(Boolean);
    if (lines.length === 0) continue;
    if (lines.every((line) => line.startsWith('- '))) {
      blocks.push({ kind: 'list', items: lines.map((line) => line.slice(2)) });
    } else if (lines[0]!.startsWith('## ')) {
      blocks.push({ kind: 'heading', text: lines.join(' ').slice(3) });
    } else if (lines[0]!.startsWith('# ')) {
      blocks.push({ kind: 'title', text: lines.join(' ').slice(2) });
    } else {
      blocks.push({ kind: 'paragraph', text: lines.join(' ') });
    }
  }
  return blocks;
}

/** Whether a heading names a section, ignoring a leading number and dot ("7. User data"). */
export function headingIsSection(heading: string, section: string): boolean {
  return heading.replace(/^\d+\.\s*/, '').trim() === section.trim();
}
