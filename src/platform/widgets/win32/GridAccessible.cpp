#include "platform/widgets/win32/GridAccessible.h"

#include <string>

#include "platform/widgets/win32/StringGrid.h"

namespace spanwick::widgets::win32 {

namespace {

HRESULT toBstr(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

void setLong(VARIANT* out, LONG value) {
  out->vt = VT_I4;
  out->lVal = value;
}

}  // namespace

LONG GridAccessible::childId(const TStringGrid& grid, int col, int row) {
  const GridModel& model = grid.model();
  if (col < 0 || row < 0 || col >= model.colCount() || row >= model.rowCount()) return CHILDID_SELF;
  const long long id = static_cast<long long>(row) * model.colCount() + col + 1;
  return id > 0x7fffffff ? CHILDID_SELF : static_cast<LONG>(id);
}

LRESULT GridAccessible::result(WPARAM wParam) {
  return LresultFromObject(IID_IAccessible, wParam, static_cast<IAccessible*>(this));
}

bool GridAccessible::cellOf(const VARIANT& child, int& col, int& row) const {
  if (grid_ == nullptr || child.vt != VT_I4 || child.lVal <= 0) return false;
  const long long index = static_cast<long long>(child.lVal) - 1;
  const int cols = grid_->model().colCount();
  col = static_cast<int>(index % cols);
  row = static_cast<int>(index / cols);
  return row < grid_->model().rowCount();
}

HRESULT GridAccessible::check(const VARIANT& child, int& col, int& row, bool& self) const {
  if (grid_ == nullptr) return CO_E_OBJNOTCONNECTED;
  if (child.vt != VT_I4) return E_INVALIDARG;
  self = child.lVal == CHILDID_SELF;
  if (self) return S_OK;
  return cellOf(child, col, row) ? S_OK : E_INVALIDARG;
}

// --- IUnknown, IDispatch ---

HRESULT GridAccessible::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
    *object = static_cast<IAccessible*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG GridAccessible::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG GridAccessible::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT GridAccessible::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT GridAccessible::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT GridAccessible::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT GridAccessible::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// --- IAccessible ---

HRESULT GridAccessible::get_accParent(IDispatch** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  if (grid_ == nullptr) return CO_E_OBJNOTCONNECTED;
  // The grid's window (frame, scroll bars) as the system describes it.
  return AccessibleObjectFromWindow(grid_->hwnd(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                    reinterpret_cast<void**>(parent));
}

HRESULT GridAccessible::get_accChildCount(long* count) {
  if (count == nullptr) return E_POINTER;
  if (grid_ == nullptr) return CO_E_OBJNOTCONNECTED;
  const long long cells = static_cast<long long>(grid_->model().rowCount()) * grid_->model().colCount();
  *count = static_cast<long>(cells > 0x7fffffff ? 0x7fffffff : cells);
  return S_OK;
}

HRESULT GridAccessible::get_accChild(VARIANT child, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  if (self) {
    AddRef();
    *object = this;
    return S_OK;
  }
  return S_FALSE;  // cells are simple elements of this object
}

HRESULT GridAccessible::get_accName(VARIANT child, BSTR* name) {
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  if (self) {
    if (name) *name = nullptr;
    return name ? S_FALSE : E_POINTER;
  }
  return toBstr(grid_->model().cell(col, row), name);
}

HRESULT GridAccessible::get_accValue(VARIANT child, BSTR* value) {
  if (value) *value = nullptr;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  if (self) return DISP_E_MEMBERNOTFOUND;
  return toBstr(grid_->model().cell(col, row), value);
}

HRESULT GridAccessible::get_accDescription(VARIANT child, BSTR* description) {
  if (description) *description = nullptr;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  if (self || row < GridModel::kFixedRows) return S_FALSE;
  // What a table cell is read with: its column's heading and its row.
  std::u16string text = grid_->model().cell(col, 0);
  if (!text.empty()) text += u", ";
  text += u"row ";
  for (char c : std::to_string(row)) text += static_cast<char16_t>(c);
  return toBstr(text, description);
}

HRESULT GridAccessible::get_accRole(VARIANT child, VARIANT* role) {
  if (role == nullptr) return E_POINTER;
  role->vt = VT_EMPTY;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  if (self) {
    setLong(role, ROLE_SYSTEM_TABLE);
  } else if (row < GridModel::kFixedRows) {
    setLong(role, ROLE_SYSTEM_COLUMNHEADER);
  } else if (col < GridModel::kFixedCols) {
    setLong(role, ROLE_SYSTEM_ROWHEADER);
  } else {
    setLong(role, ROLE_SYSTEM_CELL);
  }
  return S_OK;
}

HRESULT GridAccessible::get_accState(VARIANT child, VARIANT* state) {
  if (state == nullptr) return E_POINTER;
  state->vt = VT_EMPTY;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  const HWND hwnd = grid_->hwnd();
  const bool focused = GetFocus() == hwnd;
  LONG flags = 0;
  if (!IsWindowVisible(hwnd)) flags |= STATE_SYSTEM_INVISIBLE;
  if (self) {
    flags |= STATE_SYSTEM_FOCUSABLE;
    if (focused) flags |= STATE_SYSTEM_FOCUSED;
    setLong(state, flags);
    return S_OK;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  const TRect rect = grid_->model().cellRect(col, row);
  const RECT cell = {rect.Left, rect.Top, rect.Right, rect.Bottom};
  RECT shown{};
  if (!IntersectRect(&shown, &client, &cell)) flags |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
  if (row >= GridModel::kFixedRows && col >= GridModel::kFixedCols) {
    flags |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_READONLY;
    if (grid_->model().isCellSelected(col, row)) flags |= STATE_SYSTEM_SELECTED;
    if (focused && col == grid_->model().col() && row == grid_->model().row()) flags |= STATE_SYSTEM_FOCUSED;
  } else {
    flags |= STATE_SYSTEM_READONLY;
  }
  setLong(state, flags);
  return S_OK;
}

HRESULT GridAccessible::get_accHelp(VARIANT, BSTR* help) {
  if (help) *help = nullptr;
  return grid_ ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GridAccessible::get_accHelpTopic(BSTR* file, VARIANT, long* topic) {
  if (file) *file = nullptr;
  if (topic) *topic = -1;
  return grid_ ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GridAccessible::get_accKeyboardShortcut(VARIANT, BSTR* shortcut) {
  if (shortcut) *shortcut = nullptr;
  return grid_ ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GridAccessible::get_accFocus(VARIANT* child) {
  if (child == nullptr) return E_POINTER;
  child->vt = VT_EMPTY;
  if (grid_ == nullptr) return CO_E_OBJNOTCONNECTED;
  if (GetFocus() != grid_->hwnd()) return S_FALSE;
  setLong(child, childId(*grid_, grid_->model().col(), grid_->model().row()));
  return S_OK;
}

HRESULT GridAccessible::get_accSelection(VARIANT* children) {
  if (children == nullptr) return E_POINTER;
  children->vt = VT_EMPTY;
  if (grid_ == nullptr) return CO_E_OBJNOTCONNECTED;
  // The current cell stands for the range: a range of a million rows is
  // no list to hand over.
  const LONG id = childId(*grid_, grid_->model().col(), grid_->model().row());
  if (id == CHILDID_SELF || !grid_->model().isCellSelected(grid_->model().col(), grid_->model().row())) {
    return S_FALSE;
  }
  setLong(children, id);
  return S_OK;
}

HRESULT GridAccessible::get_accDefaultAction(VARIANT, BSTR* action) {
  if (action) *action = nullptr;
  return grid_ ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GridAccessible::accSelect(long flags, VARIANT child) {
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  if (self) {
    if (flags & SELFLAG_TAKEFOCUS) SetFocus(grid_->hwnd());
    return S_OK;
  }
  if (row < GridModel::kFixedRows || col < GridModel::kFixedCols) return S_FALSE;
  if (flags & SELFLAG_TAKEFOCUS) SetFocus(grid_->hwnd());
  if (flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS)) {
    // A move like the user's, with its selection event.
    grid_->model().moveCurrent(col, row, false);
  }
  return S_OK;
}

HRESULT GridAccessible::accLocation(long* left, long* top, long* width, long* height, VARIANT child) {
  if (!left || !top || !width || !height) return E_POINTER;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(child, col, row, self);
  if (FAILED(status)) return status;
  RECT rect{};
  if (self) {
    GetClientRect(grid_->hwnd(), &rect);
  } else {
    const TRect cell = grid_->model().cellRect(col, row);
    rect = RECT{cell.Left, cell.Top, cell.Right, cell.Bottom};
  }
  POINT origin{rect.left, rect.top};
  ClientToScreen(grid_->hwnd(), &origin);
  *left = origin.x;
  *top = origin.y;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return S_OK;
}

HRESULT GridAccessible::accNavigate(long direction, VARIANT start, VARIANT* end) {
  if (end == nullptr) return E_POINTER;
  end->vt = VT_EMPTY;
  int col = 0, row = 0;
  bool self = false;
  const HRESULT status = check(start, col, row, self);
  if (FAILED(status)) return status;
  const int cols = grid_->model().colCount();
  const int rows = grid_->model().rowCount();
  if (self) {
    if (direction == NAVDIR_FIRSTCHILD) col = 0, row = 0;
    else if (direction == NAVDIR_LASTCHILD) col = cols - 1, row = rows - 1;
    else return S_FALSE;
  } else {
    switch (direction) {
      case NAVDIR_NEXT:
      case NAVDIR_RIGHT:
        if (direction == NAVDIR_NEXT && col == cols - 1) col = 0, ++row;
        else ++col;
        break;
      case NAVDIR_PREVIOUS:
      case NAVDIR_LEFT:
        if (direction == NAVDIR_PREVIOUS && col == 0) col = cols - 1, --row;
        else --col;
        break;
      case NAVDIR_UP: --row; break;
      case NAVDIR_DOWN: ++row; break;
      default: return S_FALSE;
    }
  }
  const LONG id = childId(*grid_, col, row);
  if (id == CHILDID_SELF) return S_FALSE;
  setLong(end, id);
  return S_OK;
}

HRESULT GridAccessible::accHitTest(long x, long y, VARIANT* child) {
  if (child == nullptr) return E_POINTER;
  child->vt = VT_EMPTY;
  if (grid_ == nullptr) return CO_E_OBJNOTCONNECTED;
  POINT point{x, y};
  ScreenToClient(grid_->hwnd(), &point);
  RECT client{};
  GetClientRect(grid_->hwnd(), &client);
  if (!PtInRect(&client, point)) return S_FALSE;
  int col = 0, row = 0;
  setLong(child, grid_->model().cellAt(point.x, point.y, col, row) ? childId(*grid_, col, row) : CHILDID_SELF);
  return S_OK;
}

HRESULT GridAccessible::accDoDefaultAction(VARIANT) { return grid_ ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED; }
HRESULT GridAccessible::put_accName(VARIANT, BSTR) { return E_NOTIMPL; }
HRESULT GridAccessible::put_accValue(VARIANT, BSTR) { return E_NOTIMPL; }

}  // namespace spanwick::widgets::win32
