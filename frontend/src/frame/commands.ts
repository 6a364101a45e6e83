// Commands from the application menu and from clicks on system notifications ("app:command").
// The frame carries out what it owns; screens and pages register handlers for the rest (the
// create and rename dialogs, request tabs, showing a monitor or certificate set).

export interface Command {
  name: string;
  directory?: string;
  section?: string;
  workspaceId?: string;
  workspaceName?: string;
  certSetId?: string;
  monitorId?: string;
  stand?: string;
}

export interface CommandContext {
  workspaceOpen(): boolean;
  openFolder(): unknown;
  openDirectory(directory: string): unknown;
  closeWorkspace(): unknown;
  goToSection(section: string): unknown;
  /** A dialog, menu or popover is open. */
  overlayOpen(): boolean;
}

const NEEDS_WORKSPACE = new Set([
  'workspace.rename',
  'workspace.close',
  'client.new-request',
  'client.close-tab',
  'view.open-section',
]);

type Handler = (command: Command) => void;
const handlers = new Map<string, Handler>();

/** A screen's handler for a command; returns its removal. */
export function registerCommand(name: string, handler: Handler): () => void {
  handlers.set(name, handler);
  return () => {
    if (handlers.get(name) === handler) handlers.delete(name);
  };
}

/** Runs the registered handler of a command the frame does not own; false when none is there. */
export function runCommandHandler(name: string): boolean {
  const handler = handlers.get(name);
  if (!handler) return false;
  handler({ name });
  return true;
}

export function handleCommand(command: Command, context: CommandContext) {
  if (!command || typeof command.name !== 'string') return;
  if (NEEDS_WORKSPACE.has(command.name) && !context.workspaceOpen()) return;
  switch (command.name) {
    case 'workspace.open':
      void context.openFolder();
      return;
    case 'workspace.open-recent':
      if (command.directory) void context.openDirectory(command.directory);
      return;
    case 'workspace.close':
      void context.closeWorkspace();
      return;
    case 'view.open-section':
      if (command.section && !context.overlayOpen()) void context.goToSection(command.section);
      return;
    default:
      // Unknown names, and commands whose screen is not there, are ignored.
      handlers.get(command.name)?.(command);
  }
}

export function overlayOpenInDocument(): boolean {
  return document.querySelector('[aria-modal="true"], [role="menu"], [data-ruvel-popover]') !== null;
}
