// A row of the tree list: the owner's flattened tree, each row naming its parent row.
export interface TreeListRow {
  id: string;
  depth: number;
  parent: string;
  expandable: boolean;
  expanded: boolean;
}
